#pragma once
// Finding, preparing and loading the audio engine at start-up, with the
// fallback to a libVLC that the system provides.
#include <QString>
#include <QStringList>
#include <memory>

class VlcLibrary;

extern const QString ENGINE_FOLDER_NAME;        // "velora_audio_engine"
extern const QString ENGINE_MISSING_TEXT;       // the packaged engine's load failure
extern const QString SYSTEM_VLC_LABEL;          // names the fallback in VLC_ERROR

// True when `folder` holds "libvlc.dll", "libvlccore.dll" and "plugins".
bool is_engine_folder(const QString& folder);

// The start-up search; empty when no candidate qualifies.
QString find_local_vlc_dir();
// Puts the start-up search's folder in front of PATH, sets VLC_PLUGIN_PATH and
// registers the DLL directories. Never fails outward.
void prepare_embedded_vlc_environment();

// The binding's own search; empty when no candidate qualifies.
QString _find_engine_dir();
// Loads the packaged engine (velora_vlc). Throws VlcError.
std::shared_ptr<VlcLibrary> load_velora_vlc();

// Drops the entries that resolve (absolute, lower-cased) to one of `own`;
// an empty entry stands for the working folder; unresolvable entries stay.
QStringList filter_search_list(const QStringList& entries, const QStringList& own);
// Where the system's libVLC is looked for, in order, before filtering.
QStringList system_vlc_search_list();
// Loads the system's libVLC found through `search_list`, leaving out the
// program's own three folders. Throws VlcError.
std::shared_ptr<VlcLibrary> load_system_vlc(const QStringList& search_list);
std::shared_ptr<VlcLibrary> load_system_vlc();

// Start-up step: prepares the environment, loads velora_vlc or else the
// system fallback, installs the binding and sets VLC_AVAILABLE / VLC_ERROR.
void load_engine_binding();
// The same, with the fallback looking through `system_search_list`.
void load_engine_binding(const QStringList& system_search_list);
