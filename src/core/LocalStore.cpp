/*
 * Persists data in one SQLite file through two tables: kv holds whole values by key, and
 * list_items holds the rows of named lists ordered by a sequence number. LocalStore opens the
 * file, creates the schema and loads every kv value into memory once. After that, get reads that
 * cache, while set and remove change the cache and then write through cached statements. list
 * hands out one StoredList per key, which appends, updates, counts and reads rows for its key
 * after first moving any whole value under that key into rows.
 */
#include "core/LocalStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "setup/Logger.h"

#include <QtDebug>
#include <sqlite3.h>

namespace orvalis {

namespace {

// With no handle, the message says "no database" instead of an SQLite error text.
void logFailure(sqlite3* db, const char* what)
{
    Logger("LocalStore").warn(std::string(what) + " failed: " + (db ? sqlite3_errmsg(db) : "no database"));
}

std::string columnText(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    // The byte count keeps text with embedded NUL bytes whole, and a NULL column reads as an empty
    // string.
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

void bindText(sqlite3_stmt* stmt, int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, since the view may not outlive the step.
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

bool stepDone(sqlite3_stmt* stmt)
{
    const int rc = sqlite3_step(stmt);
    // Resetting and clearing the bindings leaves a cached statement ready for its next call. Only
    // SQLITE_DONE counts as success, so a constraint or busy error returns false.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE;
}

} // namespace

Result<std::unique_ptr<LocalStore>> LocalStore::open(const QString& path)
{
    const QFileInfo info(path);
    // The parent folder is created first because SQLite does not create missing directories.
    QDir().mkpath(info.absolutePath());
    sqlite3* db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "cannot open database";
        sqlite3_close(db);
        return ErrorValue{"StoreError", message, "OPEN_FAILED"};
    }
    // Owner-only permissions are set as soon as the file exists, before any data is written.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(db, 5000);
    std::unique_ptr<LocalStore> store(new LocalStore(db, path));
    // Returning the error destroys the store, which closes the database. The primary key on
    // list_items allows one row per item id in each list.
    if (!store->exec("PRAGMA journal_mode=WAL") || !store->exec("PRAGMA synchronous=NORMAL")
        || !store->exec("CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT)")
        || !store->exec("CREATE TABLE IF NOT EXISTS list_items(list_key TEXT NOT NULL, item_id TEXT NOT NULL,"
                        " seq INTEGER NOT NULL, value TEXT NOT NULL, PRIMARY KEY(list_key, item_id))")
        || !store->exec("CREATE INDEX IF NOT EXISTS list_items_order ON list_items(list_key, seq)")) {
        return ErrorValue{"StoreError", sqlite3_errmsg(db), "SCHEMA_FAILED"};
    }
    // The WAL side files hold the same data as the database; keep them private too.
    for (const char* suffix : {"-wal", "-shm"})
        QFile::setPermissions(path + suffix, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Done before the statements below are prepared. From here on, get reads only this cache.
    store->loadAll();
    // If preparing fails, the handle stays null and set or remove report failure. The upsert keeps
    // one row per key.
    sqlite3_prepare_v2(db, "INSERT INTO kv(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                       -1, &store->m_setStmt, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM kv WHERE key = ?1", -1, &store->m_removeStmt, nullptr);
    return store;
}

LocalStore::LocalStore(sqlite3* db, QString path)
    : m_db(db)
    , m_path(std::move(path))
{
}

LocalStore::~LocalStore()
{
    // Lists are destroyed first so that their statements are finalized before the connection
    // closes, because sqlite3_close will not close while statements remain.
    m_lists.clear();
    sqlite3_finalize(m_setStmt);
    sqlite3_finalize(m_removeStmt);
    sqlite3_close(m_db);
}

bool LocalStore::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        Logger("LocalStore").warn(std::string(sql) + ": " + (error ? error : "?"));
        sqlite3_free(error);
        return false;
    }
    return true;
}

void LocalStore::loadAll()
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT key, value FROM kv", -1, &stmt, nullptr) != SQLITE_OK) {
        logFailure(m_db, "load");
        return;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // NULL values are skipped, so get reports such keys as absent.
        if (sqlite3_column_type(stmt, 1) == SQLITE_NULL)
            continue;
        m_values[columnText(stmt, 0)] = columnText(stmt, 1);
    }
    sqlite3_finalize(stmt);
}

std::optional<std::string> LocalStore::get(std::string_view key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

bool LocalStore::set(std::string_view key, std::string_view value)
{
    // The cache changes even if the write below fails, so get returns the new value for the rest
    // of the session.
    m_values.insert_or_assign(std::string(key), std::string(value));
    if (!m_setStmt) {
        logFailure(m_db, "set");
        return false;
    }
    bindText(m_setStmt, 1, key);
    bindText(m_setStmt, 2, value);
    if (!stepDone(m_setStmt)) {
        logFailure(m_db, "set");
        return false;
    }
    return true;
}

bool LocalStore::remove(std::string_view key)
{
    // Removing an absent key is not an error: the delete still runs and succeeds.
    auto it = m_values.find(key);
    if (it != m_values.end())
        m_values.erase(it);
    if (!m_removeStmt)
        return false;
    bindText(m_removeStmt, 1, key);
    if (!stepDone(m_removeStmt)) {
        logFailure(m_db, "remove");
        return false;
    }
    return true;
}

// E.g. key "orvalis_tasks" keeps its text under "orvalis_tasks-unreadable", overwriting any text
// set aside there earlier.
void LocalStore::setAside(const std::string& key, const std::string& text, const std::string& module)
{
    set(key + "-unreadable", text);
    Logger(module).warn("stored text could not all be read; it is kept under " + key + "-unreadable");
}

StoredList& LocalStore::list(const std::string& key)
{
    // The store owns each list, so the returned reference stays valid until the store is
    // destroyed, and repeated calls with one key share one object.
    auto it = m_lists.find(key);
    if (it == m_lists.end())
        it = m_lists.emplace(key, std::make_unique<StoredList>(*this, key)).first;
    return *it->second;
}

StoredList::StoredList(LocalStore& store, std::string key)
    : m_store(store)
    , m_key(std::move(key))
{
    m_append = prepare("INSERT OR REPLACE INTO list_items(list_key, item_id, seq, value) VALUES(?1, ?2, ?3, ?4)");
    m_update = prepare("UPDATE list_items SET value = ?3 WHERE list_key = ?1 AND item_id = ?2");
    // COALESCE gives -1 for a key with no rows, so numbering starts at 0; rows with seq 0 to 4
    // give a next seq of 5.
    sqlite3_stmt* maxSeq = prepare("SELECT COALESCE(MAX(seq), -1) FROM list_items WHERE list_key = ?1");
    if (maxSeq) {
        bindText(maxSeq, 1, m_key);
        if (sqlite3_step(maxSeq) == SQLITE_ROW)
            m_nextSeq = sqlite3_column_int64(maxSeq, 0) + 1;
        sqlite3_finalize(maxSeq);
    }
    // Runs after m_append is prepared, because the migration appends rows.
    migrateWholeValue();
}

StoredList::~StoredList()
{
    sqlite3_finalize(m_append);
    sqlite3_finalize(m_update);
}

sqlite3_stmt* StoredList::prepare(const char* sql) const
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_store.handle(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
        logFailure(m_store.handle(), sql);
        return nullptr;
    }
    return stmt;
}

void StoredList::migrateWholeValue()
{
    // A list written whole under the key (by an earlier version, or by hand) replaces the rows.
    const auto whole = m_store.get(m_key);
    if (!whole)
        return;
    // A value that does not parse reads as an empty list, as every reader of stored values does,
    // but its text is kept aside under "<key>-unreadable" rather than lost.
    clear();
    const auto parsed = parseJson(*whole);
    if (!parsed || !parsed->is_array()) {
        m_store.setAside(m_key, *whole, "LocalStore");
    } else {
        for (const auto& record : *parsed) {
            // A record without a string id gets "row_<seq>" using the seq that append is about to
            // assign, e.g. "row_0" for the first row of an empty list.
            const std::string id = record.is_object() && record.contains("id") && record["id"].is_string()
                ? record["id"].get<std::string>()
                : "row_" + std::to_string(m_nextSeq);
            append(id, record);
        }
    }
    // Removing the whole value stops the migration from running again on the next load.
    m_store.remove(m_key);
}

std::vector<Json> StoredList::load()
{
    // Checked on every load, so a whole value written with set after this list was created is
    // still turned into rows.
    migrateWholeValue();
    std::vector<Json> records;
    sqlite3_stmt* stmt = prepare("SELECT value FROM list_items WHERE list_key = ?1 ORDER BY seq");
    if (!stmt)
        return records;
    bindText(stmt, 1, m_key);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Rows whose text no longer parses are skipped instead of failing the load.
        if (auto record = parseJson(columnText(stmt, 0)))
            records.push_back(std::move(*record));
    }
    sqlite3_finalize(stmt);
    return records;
}

bool StoredList::append(const std::string& id, const Json& record)
{
    if (!m_append)
        return false;
    bindText(m_append, 1, m_key);
    bindText(m_append, 2, id);
    // INSERT OR REPLACE means appending an id already in the list replaces that row with a new
    // seq, moving it to the end. The seq is used up even if the step fails.
    sqlite3_bind_int64(m_append, 3, m_nextSeq++);
    bindText(m_append, 4, dumpJson(record));
    if (!stepDone(m_append)) {
        logFailure(m_store.handle(), "list append");
        return false;
    }
    return true;
}

bool StoredList::update(const std::string& id, const Json& record)
{
    if (!m_update)
        return false;
    bindText(m_update, 1, m_key);
    bindText(m_update, 2, id);
    // The row keeps its seq, so its place in the list stays the same. An id with no row changes
    // nothing and still returns true.
    bindText(m_update, 3, dumpJson(record));
    if (!stepDone(m_update)) {
        logFailure(m_store.handle(), "list update");
        return false;
    }
    return true;
}

bool StoredList::clear()
{
    // Prepared on each call, unlike append and update, and finalized before returning.
    sqlite3_stmt* stmt = prepare("DELETE FROM list_items WHERE list_key = ?1");
    if (!stmt)
        return false;
    bindText(stmt, 1, m_key);
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    if (!ok)
        logFailure(m_store.handle(), "list clear");
    return ok;
}

std::size_t StoredList::size() const
{
    // Counts rows in the database directly, without first moving a whole value into rows as load
    // does.
    sqlite3_stmt* stmt = prepare("SELECT COUNT(*) FROM list_items WHERE list_key = ?1");
    if (!stmt)
        return 0;
    bindText(stmt, 1, m_key);
    std::size_t count = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        count = static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    return count;
}

std::string StoredList::toJsonText()
{
    Json array = Json::array();
    // load migrates first and drops unparseable rows, so the text is always a JSON array of the
    // readable rows in seq order.
    for (auto& record : load())
        array.push_back(std::move(record));
    return dumpJson(array);
}

} // namespace orvalis
