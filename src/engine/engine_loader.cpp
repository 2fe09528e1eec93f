/*
 * Finds a libVLC folder shipped with the program, points the process environment at it, loads it,
 * and falls back to a libVLC elsewhere on the machine. load_engine_binding drives the sequence:
 * prepare_embedded_vlc_environment, then load_velora_vlc, then load_system_vlc when the former
 * throws VlcError. The two packaged searches have different candidate lists but share
 * is_engine_folder as their test. PATH and VLC_PLUGIN_PATH are process-wide state and are not
 * restored afterwards.
 */
#include "engine/engine_loader.h"

#include <QDir>
#include <QFileInfo>

#include "engine/dynlib.h"
#include "engine/vlc_binding.h"

const QString ENGINE_FOLDER_NAME = QStringLiteral("velora_audio_engine");
const QString ENGINE_MISSING_TEXT = QStringLiteral("moteur audio Velora introuvable: velora_audio_engine/libvlc.dll");
const QString SYSTEM_VLC_LABEL = QStringLiteral("libVLC système");

namespace {
#ifdef _WIN32
const QString SYSTEM_VLC_FILE = QStringLiteral("libvlc.dll");
#else
const QString SYSTEM_VLC_FILE = QStringLiteral("libvlc.so.5");
#endif

QString full_path(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

// Puts the folder first so that its libraries are found before others of the same name. An entry
// already there is not looked for: prepare_embedded_vlc_environment and load_velora_vlc can both
// add the same folder in one start-up.
void prepend_to_path(const QString& folder)
{
    const QString previous = qEnvironmentVariable("PATH");  // unset reads as empty
    const QString value = full_path(folder) + QLatin1Char(dynlib::path_list_separator()) + previous;
    qputenv("PATH", value.toLocal8Bit());
}

QString absolute_or(const QString& dir, const QString& fallback)
{
    return dir.isEmpty() ? fallback : QDir(dir).absolutePath();
}

// The binding's own folders: in this native build the program always runs as
// an executable, so they are the external folder and the resource folder.
QString _base_dir(const EngineFolders& f) { return absolute_or(f.external_dir, f.app_dir); }
QString _resource_dir(const EngineFolders& f) { return absolute_or(f.resource_dir, f.app_dir); }

// The first of the external, resource and executable folders that holds
// `rel`; the external one when none does.
QString _resource_candidate(const EngineFolders& f, const QString& rel)
{
    // The order is the priority. Mere existence decides, so an incomplete engine folder under the
    // external folder is returned ahead of a full one in the resource folder; callers still have
    // to run is_engine_folder on the result.
    const QString bases[] = {_base_dir(f), _resource_dir(f), f.app_dir};
    for (const QString& base : bases) {
        const QString candidate = QDir(base).filePath(rel);
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    return QDir::cleanPath(QDir(bases[0]).filePath(rel));
}

QString parent_of_app_dir(const EngineFolders& f) { return QFileInfo(f.app_dir).absolutePath(); }
}  // namespace

bool is_engine_folder(const QString& folder)
{
    // QDir treats an empty path as the working folder, so without this test an empty name could
    // pass for an engine found there.
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    return QFileInfo::exists(dir.filePath(QStringLiteral("libvlc.dll"))) &&
           QFileInfo::exists(dir.filePath(QStringLiteral("libvlccore.dll"))) &&
           QFileInfo::exists(dir.filePath(QStringLiteral("plugins")));
}

QString find_local_vlc_dir(const EngineFolders& folders)
{
    // The last two repeat the first name without the existence shortcut: if the external folder
    // holds an incomplete engine, the first candidate stops there, and the fourth still reaches
    // the resource folder.
    const QStringList candidates = {
        _resource_candidate(folders, ENGINE_FOLDER_NAME),
        _resource_candidate(folders, QStringLiteral("_internal/") + ENGINE_FOLDER_NAME),
        QDir(_base_dir(folders)).filePath(ENGINE_FOLDER_NAME),
        QDir(_resource_dir(folders)).filePath(ENGINE_FOLDER_NAME),
    };
    for (const QString& candidate : candidates) {
        if (is_engine_folder(candidate))
            return candidate;
    }
    return QString();
}

void prepare_embedded_vlc_environment(const EngineFolders& folders)
{
    try {
        const QString folder = find_local_vlc_dir(folders);
        if (folder.isEmpty())
            return;
        prepend_to_path(folder);
        const QString plugins = QDir(folder).filePath(QStringLiteral("plugins"));
        const bool has_plugins = QFileInfo::exists(plugins);
        if (has_plugins)
            qputenv("VLC_PLUGIN_PATH", full_path(plugins).toLocal8Bit());
        // When the engine folder cannot be registered, the plugins folder is not tried; PATH and
        // VLC_PLUGIN_PATH keep their new values.
        if (!dynlib::add_dll_directory(full_path(folder).toStdString()))
            return;
        if (has_plugins)
            dynlib::add_dll_directory(full_path(plugins).toStdString());
    } catch (...) {
        // What was already set stays set.
    }
}

QString _find_engine_dir(const EngineFolders& folders)
{
    // Unlike find_local_vlc_dir, this list has the working folder and the parent of the
    // executable's folder, and no "_internal" entry. The two searches can settle on different
    // folders, so load_velora_vlc sets the environment again for its own result.
    const QStringList candidates = {
        QDir(_base_dir(folders)).filePath(ENGINE_FOLDER_NAME),
        QDir(_resource_dir(folders)).filePath(ENGINE_FOLDER_NAME),
        QDir(QDir::currentPath()).filePath(ENGINE_FOLDER_NAME),
        QDir(parent_of_app_dir(folders)).filePath(ENGINE_FOLDER_NAME),
    };
    for (const QString& candidate : candidates) {
        if (is_engine_folder(candidate))
            return candidate;
    }
    return QString();
}

std::shared_ptr<VlcLibrary> load_velora_vlc(const EngineFolders& folders)
{
    const QString engine_dir = _find_engine_dir(folders);
    if (engine_dir.isEmpty())
        throw VlcError(ENGINE_MISSING_TEXT);
    // Running after the start-up preparation, this puts its folder in front of the one added
    // earlier. The plugin path must be in place before libvlc_new runs, as libVLC looks for its
    // plugins then.
    prepend_to_path(engine_dir);
    const QString plugins = QDir(engine_dir).filePath(QStringLiteral("plugins"));
    qputenv("VLC_PLUGIN_PATH", full_path(plugins).toLocal8Bit());
    if (dynlib::add_dll_directory(full_path(engine_dir).toStdString()))
        dynlib::add_dll_directory(full_path(plugins).toStdString());
#ifdef _WIN32
    return load_vlc_library(full_path(QDir(engine_dir).filePath(QStringLiteral("libvlc.dll"))));
#else
    return load_vlc_library(QStringLiteral("libvlc.so"));
#endif
}

QStringList filter_search_list(const QStringList& entries, const QStringList& own)
{
    // canonicalFilePath follows links and removes "..", so different spellings of one folder
    // compare equal. With /opt/app in `own`, the entry /opt/app/lib/.. is dropped if lib exists.
    auto resolved = [](const QString& entry) -> QString {
        const QString path = entry.isEmpty() ? QDir::currentPath() : entry;
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();  // empty when it does not exist
        return canonical.isEmpty() ? QString() : canonical.toLower();
    };
    QStringList own_resolved;
    for (const QString& dir : own) {
        const QString r = resolved(dir);
        if (!r.isEmpty())
            own_resolved.append(r);
    }
    QStringList kept;
    for (const QString& entry : entries) {
        const QString r = resolved(entry);
        if (!r.isEmpty() && own_resolved.contains(r))
            continue;
        kept.append(entry);
    }
    return kept;
}

QStringList system_vlc_search_list()
{
#ifdef _WIN32
    const QString variable = qEnvironmentVariable("PATH");
#else
    const QString variable = qEnvironmentVariable("LD_LIBRARY_PATH");
#endif
    // Splitting an empty string would give one empty entry, which load_system_vlc would read as
    // the working folder.
    QStringList list = variable.isEmpty() ? QStringList() : variable.split(QLatin1Char(dynlib::path_list_separator()));
#ifndef _WIN32
    // The dynamic loader's own default folders, multiarch first.
#if defined(__x86_64__)
    const QString triple = QStringLiteral("x86_64-linux-gnu");
#elif defined(__aarch64__)
    const QString triple = QStringLiteral("aarch64-linux-gnu");
#elif defined(__i386__)
    const QString triple = QStringLiteral("i386-linux-gnu");
#else
    const QString triple;
#endif
    if (!triple.isEmpty())
        list << QStringLiteral("/usr/local/lib/") + triple << QStringLiteral("/lib/") + triple
             << QStringLiteral("/usr/lib/") + triple;
    list << QStringLiteral("/usr/local/lib") << QStringLiteral("/lib64") << QStringLiteral("/usr/lib64")
         << QStringLiteral("/lib") << QStringLiteral("/usr/lib");
#endif
    return list;
}

std::shared_ptr<VlcLibrary> load_system_vlc(const EngineFolders& folders, const QStringList& search_list)
{
    // The list is a filtered copy: nothing global is changed, so the
    // caller's search list is left exactly as it was.
    const QStringList own = {folders.app_dir, _resource_dir(folders), _base_dir(folders)};
    const QStringList usable = filter_search_list(search_list, own);
    for (const QString& entry : usable) {
        const QString folder = entry.isEmpty() ? QDir::currentPath() : entry;
        const QString candidate = QDir(folder).filePath(SYSTEM_VLC_FILE);
        // The first file with the right name decides: if it fails to load, the VlcError goes to
        // the caller and later folders are not tried.
        if (QFileInfo(candidate).isFile())
            return load_vlc_library(full_path(candidate));
    }
    throw VlcError(QStringLiteral("%1 introuvable hors des dossiers du programme").arg(SYSTEM_VLC_FILE));
}

std::shared_ptr<VlcLibrary> load_system_vlc(const EngineFolders& folders)
{
    return load_system_vlc(folders, system_vlc_search_list());
}

EngineLoad load_engine_binding(const EngineFolders& folders)
{
    // The list is read here, before the other overload puts the engine folder in front of PATH, so
    // on Windows the fallback does not look in a folder that this call added.
    return load_engine_binding(folders, system_vlc_search_list());
}

EngineLoad load_engine_binding(const EngineFolders& folders, const QStringList& system_search_list)
{
    prepare_embedded_vlc_environment(folders);
    try {
        return {load_velora_vlc(folders), QString()};
    } catch (const VlcError& first) {
        // Nested so that both error texts are at hand. If both loads fail, the caller gets a null
        // library and one text: the first reason, "; fallback libVLC système: ", then the second.
        // Exceptions other than VlcError pass through.
        try {
            return {load_system_vlc(folders, system_search_list), QString()};
        } catch (const VlcError& second) {
            return {nullptr, first.text() + QStringLiteral("; fallback ") + SYSTEM_VLC_LABEL + QStringLiteral(": ") +
                                 second.text()};
        }
    }
}
