#pragma once
// The state of the library's background pass, shared by the controller's two
// sources (the pass itself, and the scan and close that drop it).
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <atomic>
#include <future>
#include <memory>

#include "library/library_controller.h"
#include "library/current/library_pass.h"

struct LibraryController::_Pass {
    // Storing, flushing and committing go round once per short transaction;
    // after each commit the catalogue takes its rows (Cataloguing).
    enum class Phase { Planning, Storing, Flushing, Cataloguing };
    quint64 serial = 0;
    Phase phase = Phase::Planning;
    QSet<QString> roots;                      // whole roots
    QHash<QString, QSet<QString>> folders;    // root → folders below it
    std::atomic<bool> stop{false};
    std::future<PassPlan> planning;
    std::unique_ptr<PassWriter> writer;
    std::future<bool> flushing;
    bool stored_all = false;       // the slice being committed is the last
    QElapsedTimer since_commit;
    // What the commits so far stored: told even when the pass is dropped.
    qsizetype ids_committed = 0;   // of writer->changed_ids()
    LibraryUpdate committed;

    // The threads end before the pass goes: readers first, then the plan.
    ~_Pass()
    {
        stop = true;
        writer.reset();
        if (planning.valid())
            planning.wait();
        if (flushing.valid())
            flushing.wait();
    }
};
