#pragma once
// The system's confirmation dialog, folder picker and save dialog as bridge operations. Without a
// window (serve mode) they answer HostError NOT_AVAILABLE and the interface uses the browser's
// own means.
class QWidget;

namespace orvalis {

class BridgeRegistry;
class ChosenFolders;

// `window` null: serve mode.
void registerHostDialogs(BridgeRegistry& bridge, ChosenFolders& chosen, QWidget* window);

} // namespace orvalis
