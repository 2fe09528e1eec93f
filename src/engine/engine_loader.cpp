#include "engine/engine_loader.h"

#include <QDir>
#include <QFileInfo>

#include "app/app_paths.h"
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

void prepend_to_path(const QString& folder)
{
    const QString previous = qEnvironmentVariable("PATH");  // unset reads as empty
    const QString value = full_path(folder) + QLatin1Char(dynlib::path_list_separator()) + previous;
    qputenv("PATH", value.toLocal8Bit());
}

// The binding's own folders: in this native build the program always runs as
// an executable, so they are the executable's folder and the resource folder.
QString _base_dir() { return external_base_dir(); }
QString _resource_dir() { return app_base_dir(); }

QString parent_of_app_dir() { return QFileInfo(APP_DIR).absolutePath(); }
}  // namespace

bool is_engine_folder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    return QFileInfo::exists(dir.filePath(QStringLiteral("libvlc.dll"))) &&
           QFileInfo::exists(dir.filePath(QStringLiteral("libvlccore.dll"))) &&
           QFileInfo::exists(dir.filePath(QStringLiteral("plugins")));
}

QString find_local_vlc_dir()
{
    const QStringList candidates = {
        resource_path({ENGINE_FOLDER_NAME}),
        resource_path({QStringLiteral("_internal"), ENGINE_FOLDER_NAME}),
        QDir(external_base_dir()).filePath(ENGINE_FOLDER_NAME),
        QDir(app_base_dir()).filePath(ENGINE_FOLDER_NAME),
    };
    for (const QString& candidate : candidates) {
        if (is_engine_folder(candidate))
            return candidate;
    }
    return QString();
}

void prepare_embedded_vlc_environment()
{
    try {
        const QString folder = find_local_vlc_dir();
        if (folder.isEmpty())
            return;
        prepend_to_path(folder);
        const QString plugins = QDir(folder).filePath(QStringLiteral("plugins"));
        const bool has_plugins = QFileInfo::exists(plugins);
        if (has_plugins)
            qputenv("VLC_PLUGIN_PATH", full_path(plugins).toLocal8Bit());
        if (!dynlib::add_dll_directory(full_path(folder).toStdString()))
            return;
        if (has_plugins)
            dynlib::add_dll_directory(full_path(plugins).toStdString());
    } catch (...) {
        // What was already set stays set.
    }
}

QString _find_engine_dir()
{
    const QStringList candidates = {
        QDir(_base_dir()).filePath(ENGINE_FOLDER_NAME),
        QDir(_resource_dir()).filePath(ENGINE_FOLDER_NAME),
        QDir(QDir::currentPath()).filePath(ENGINE_FOLDER_NAME),
        QDir(parent_of_app_dir()).filePath(ENGINE_FOLDER_NAME),
    };
    for (const QString& candidate : candidates) {
        if (is_engine_folder(candidate))
            return candidate;
    }
    return QString();
}

std::shared_ptr<VlcLibrary> load_velora_vlc()
{
    const QString engine_dir = _find_engine_dir();
    if (engine_dir.isEmpty())
        throw VlcError(ENGINE_MISSING_TEXT);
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

std::shared_ptr<VlcLibrary> load_system_vlc(const QStringList& search_list)
{
    // The list is a filtered copy: nothing global is changed, so the
    // caller's search list is left exactly as it was.
    const QStringList own = {APP_DIR, app_base_dir(), external_base_dir()};
    const QStringList usable = filter_search_list(search_list, own);
    for (const QString& entry : usable) {
        const QString folder = entry.isEmpty() ? QDir::currentPath() : entry;
        const QString candidate = QDir(folder).filePath(SYSTEM_VLC_FILE);
        if (QFileInfo(candidate).isFile())
            return load_vlc_library(full_path(candidate));
    }
    throw VlcError(QStringLiteral("%1 introuvable hors des dossiers du programme").arg(SYSTEM_VLC_FILE));
}

std::shared_ptr<VlcLibrary> load_system_vlc() { return load_system_vlc(system_vlc_search_list()); }

void load_engine_binding() { load_engine_binding(system_vlc_search_list()); }

void load_engine_binding(const QStringList& system_search_list)
{
    prepare_embedded_vlc_environment();
    try {
        set_vlc_binding(load_velora_vlc());
        VLC_AVAILABLE = true;
        VLC_ERROR.clear();
        return;
    } catch (const VlcError& first) {
        try {
            set_vlc_binding(load_system_vlc(system_search_list));
            VLC_AVAILABLE = true;
            VLC_ERROR.clear();
        } catch (const VlcError& second) {
            set_vlc_binding(nullptr);
            VLC_AVAILABLE = false;
            VLC_ERROR = first.text() + QStringLiteral("; fallback ") + SYSTEM_VLC_LABEL + QStringLiteral(": ") +
                        second.text();
        }
    }
}
