#pragma once
// Where the data folder goes: next to the executable when that folder takes
// writes, as a portable copy expects, otherwise the per-user application data
// folder, as an installed copy under a system folder needs.
#include <QString>

// The name the desktop knows the program by: the per-user data folder, the
// desktop entry, the theme icons and the command on PATH all use it.
inline constexpr char APP_ID[] = "velora-music-rizad";

// Names the application after APP_ID so the per-user folder and the window
// class match the desktop entry. Static setters only: safe before QApplication.
void set_application_identity();

// True when a file can really be created and removed in `dir`. Permission bits
// say nothing for root, and nothing about a read-only mount, so it tries.
bool is_writable_dir(const QString& dir);

// `exe_dir` when it takes writes; otherwise `per_user_dir`, created with its
// parents. A per-user folder that cannot be created is still returned, so the
// data-folder step reports it; with no per-user folder known, `exe_dir` is.
QString choose_data_dir(const QString& exe_dir, const QString& per_user_dir);

// The per-user application data folder. Qt names it after the application,
// so set_application_identity() comes first.
QString per_user_data_dir();
