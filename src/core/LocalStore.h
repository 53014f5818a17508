#pragma once
// The persistent key-value store: one SQLite database (WAL) with a kv table, plus row-backed
// lists for long values whose whole-value rewrite would grow with history.
#include "core/Errors.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvalis {

class StoredList;
class LocalStore;

// Reads a JSON list stored whole under `key`, turning each element into a T with `read`
// (which returns std::optional<T>). When the text or any element cannot be read, the text is set
// aside before the next write to the key replaces it.
template <typename T, typename Read>
std::vector<T> readStoredList(LocalStore& store, const std::string& key, Read read, const std::string& module);

class LocalStore {
public:
    // Opens or creates the database; the file gets mode 0600 since it holds user secrets.
    static Result<std::unique_ptr<LocalStore>> open(const QString& path);
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    std::optional<std::string> get(std::string_view key) const;
    bool contains(std::string_view key) const { return get(key).has_value(); }
    // A failed write keeps the in-memory value and logs; false tells the caller it did not persist.
    bool set(std::string_view key, std::string_view value);
    bool remove(std::string_view key);
    // Keeps text that could not be read under `key` + "-unreadable" (and logs it), so the next
    // write to `key` does not destroy the only copy.
    void setAside(const std::string& key, const std::string& text, const std::string& module);

    // The list stored under `key`. A JSON array previously stored whole under the same key in
    // the kv table is moved into rows on first use.
    StoredList& list(const std::string& key);

    QString path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

private:
    LocalStore(sqlite3* db, QString path);
    bool exec(const char* sql);
    void loadAll();

    sqlite3* m_db;
    QString m_path;
    std::map<std::string, std::string, std::less<>> m_values;
    std::map<std::string, std::unique_ptr<StoredList>> m_lists;
    sqlite3_stmt* m_setStmt = nullptr;
    sqlite3_stmt* m_removeStmt = nullptr;
};

// An ordered list of JSON records, one row each, addressed by the record's id. Updating one
// record costs the same whatever the length of the list.
class StoredList {
public:
    StoredList(LocalStore& store, std::string key);
    ~StoredList();

    // Rows in order. A JSON array found stored whole under the key replaces the rows first.
    std::vector<Json> load();
    bool append(const std::string& id, const Json& record);
    bool update(const std::string& id, const Json& record);
    bool clear();
    std::size_t size() const;
    // The whole list as one JSON array text, the form it has when stored under one key.
    std::string toJsonText();

private:
    void migrateWholeValue();
    sqlite3_stmt* prepare(const char* sql) const;

    LocalStore& m_store;
    std::string m_key;
    sqlite3_stmt* m_append = nullptr;
    sqlite3_stmt* m_update = nullptr;
    long long m_nextSeq = 0;
};

template <typename T, typename Read>
std::vector<T> readStoredList(LocalStore& store, const std::string& key, Read read, const std::string& module)
{
    std::vector<T> items;
    const auto text = store.get(key);
    if (!text)
        return items;
    const auto parsed = parseJson(*text);
    bool unreadable = !parsed || !parsed->is_array();
    if (!unreadable) {
        for (const auto& value : *parsed) {
            if (std::optional<T> item = read(value))
                items.push_back(std::move(*item));
            else
                unreadable = true;
        }
    }
    if (unreadable)
        store.setAside(key, *text, module);
    return items;
}

} // namespace orvalis
