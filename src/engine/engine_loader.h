#pragma once
// Finding, preparing and loading the audio engine at start-up, with the
// fallback to a libVLC that the system provides.
#include <QString>
#include <QStringList>
#include <memory>

class VlcLibrary;

// The program's own folders, as the engine search needs them: the
// executable's folder, the packaged resources and the external overrides.
struct EngineFolders {
    QString app_dir;
    QString resource_dir;
    QString external_dir;
};

// What the start-up search gave: the loaded engine, or null with the reason.
struct EngineLoad {
    std::shared_ptr<VlcLibrary> library;
    QString error;
    bool available() const { return library != nullptr; }
};

extern const QString ENGINE_FOLDER_NAME;        // "velora_audio_engine"
extern const QString ENGINE_MISSING_TEXT;       // the packaged engine's load failure
extern const QString SYSTEM_VLC_LABEL;          // names the fallback in the error text

// True when `folder` holds "libvlc.dll", "libvlccore.dll" and "plugins".
bool is_engine_folder(const QString& folder);

// The start-up search; empty when no candidate qualifies.
QString find_local_vlc_dir(const EngineFolders& folders);
// Puts the start-up search's folder in front of PATH, sets VLC_PLUGIN_PATH and
// registers the DLL directories. Never fails outward.
void prepare_embedded_vlc_environment(const EngineFolders& folders);

// The binding's own search; empty when no candidate qualifies.
QString _find_engine_dir(const EngineFolders& folders);
// Loads the packaged engine (velora_vlc). Throws VlcError.
std::shared_ptr<VlcLibrary> load_velora_vlc(const EngineFolders& folders);

// Drops the entries that resolve (absolute, lower-cased) to one of `own`;
// an empty entry stands for the working folder; unresolvable entries stay.
QStringList filter_search_list(const QStringList& entries, const QStringList& own);
// Where the system's libVLC is looked for, in order, before filtering.
QStringList system_vlc_search_list();
// Loads the system's libVLC found through `search_list`, leaving out the
// program's own three folders. Throws VlcError.
std::shared_ptr<VlcLibrary> load_system_vlc(const EngineFolders& folders, const QStringList& search_list);
std::shared_ptr<VlcLibrary> load_system_vlc(const EngineFolders& folders);

// Start-up step: prepares the environment, loads velora_vlc or else the
// system fallback, and says which one loaded or why none did.
EngineLoad load_engine_binding(const EngineFolders& folders);
// The same, with the fallback looking through `system_search_list`.
EngineLoad load_engine_binding(const EngineFolders& folders, const QStringList& system_search_list);
