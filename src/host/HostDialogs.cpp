/*
 * Registers the three system-dialog methods on the bridge registry. Without a window, each method
 * fails with NOT_AVAILABLE. With one, each handler opens a window-modal dialog that deletes itself
 * on close and answers the responder from its signals, so the handler returns at once and the
 * reply arrives later. A QPointer to the window makes a call arriving after the window is gone
 * fail rather than use a dangling parent. Picked folders are added to the chosen-folder set, which
 * widens what later path checks grant.
 */
#include "host/HostDialogs.h"

#include "core/BridgeRegistry.h"
#include "host/Grants.h"
#include "safety/ChosenFolders.h"
#include "setup/Logger.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>

namespace orvalis {

namespace {

// The fallback is used when the field is absent or not a string, so a wrong type never throws
// here.
QString textParam(const Json& params, const char* field, const QString& fallback = {})
{
    auto it = params.find(field);
    return it != params.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : fallback;
}

ErrorValue notAvailable()
{
    return hostError("NOT_AVAILABLE", "system dialogs exist only in the desktop window");
}

} // namespace

void registerHostDialogs(BridgeRegistry& bridge, ChosenFolders& chosen, QWidget* window)
{
    if (!window) {
        for (const char* method : {"host.confirm", "host.pickFolder", "host.saveTextFile"})
            bridge.addSync(method, [](const Json&) -> Result<Json> { return notAvailable(); });
        return;
    }
    QPointer<QWidget> parent(window);
    // Each dialog is opened window-modal and answered from its signal: no nested event loop.
    bridge.add("host.confirm", [parent](const Json& params, const Responder& respond) {
        if (!parent)
            return respond.fail(notAvailable());
        auto* box = new QMessageBox(QMessageBox::Question, textParam(params, "title", QStringLiteral("Orvalis")),
                                    QString::fromStdString(params.at("message").get<std::string>()),
                                    QMessageBox::Ok | QMessageBox::Cancel, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [box, respond](int) {
            // Ok is detected by button identity, so closing the box any other way gives confirmed
            // false.
            respond.ok(Json{{"confirmed", box->clickedButton() == box->button(QMessageBox::Ok)}});
        });
        box->open();
    });
    bridge.add("host.pickFolder", [parent, &chosen](const Json& params, const Responder& respond) {
        if (!parent)
            return respond.fail(notAvailable());
        auto* dialog = new QFileDialog(parent, textParam(params, "title"), textParam(params, "start", QDir::homePath()));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The flag is shared by both slots, so finished answers with a null path only when no
        // folder was selected, and the responder answers just once.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [respond, &chosen, answered](const QString& path) {
            *answered = true;
            // The folder is recorded as Picked before replying, so the grant already exists when
            // the page uses the returned path.
            chosen.add(path, FolderKind::Picked);
            respond.ok(Json{{"path", QDir::toNativeSeparators(path).toStdString()}});
        });
        QObject::connect(dialog, &QFileDialog::finished, dialog, [respond, answered](int) {
            if (!*answered)
                respond.ok(Json{{"path", nullptr}});
        });
        dialog->open();
    });
    bridge.add("host.saveTextFile", [parent](const Json& params, const Responder& respond) {
        if (!parent)
            return respond.fail(notAvailable());
        // Only the file name of the suggestion is kept: "../../x.txt" becomes "x.txt", placed in
        // the home folder.
        const QString suggested = QFileInfo(textParam(params, "suggestedName", QStringLiteral("orvalis.txt"))).fileName();
        // The text is encoded once here and copied into the slot, so the bytes no longer depend on
        // params after this handler returns.
        const QByteArray bytes = QString::fromStdString(params.at("text").get<std::string>()).toUtf8();
        auto* dialog = new QFileDialog(parent, QString(), QDir(QDir::homePath()).filePath(suggested));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto answered = std::make_shared<bool>(false);
        // The user chose the place in the system dialog; that choice is the grant for this write.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [respond, bytes, answered](const QString& path) {
            *answered = true;
            QSaveFile file(path);
            // QSaveFile writes to a temporary file and commit replaces the target, so a failed
            // write leaves any existing file untouched. A short write also counts as failure.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
                Logger("Host").warn("Could not save a file", Json{{"path", path.toStdString()}, {"error", file.errorString().toStdString()}});
                respond.fail(hostError("IO", "could not write " + path.toStdString() + ": " + file.errorString().toStdString()));
                return;
            }
            respond.ok(Json{{"saved", true}, {"path", QDir::toNativeSeparators(path).toStdString()}});
        });
        QObject::connect(dialog, &QFileDialog::finished, dialog, [respond, answered](int) {
            if (!*answered)
                respond.ok(Json{{"saved", false}});
        });
        dialog->open();
    });
}

} // namespace orvalis
