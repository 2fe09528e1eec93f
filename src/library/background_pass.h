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
#include <optional>

#include "library/library_controller.h"
#include "library/library_pass.h"

struct LibraryController::_Pass {
    // After the commit, the catalogue takes the pass's rows on a thread, on
    // a copy that replaces it once done.
    enum class Phase { Planning, Storing, Flushing, Cataloguing };
    quint64 serial = 0;
    Phase phase = Phase::Planning;
    QSet<QString> roots;                      // whole roots
    QHash<QString, QSet<QString>> folders;    // root → folders below it
    std::atomic<bool> stop{false};
    std::future<PassPlan> planning;
    std::unique_ptr<PassWriter> writer;
    std::future<bool> flushing;
    // A long pass (the first one over a large library) commits on the way,
    // so the user's writes and its own work do not wait for its end.
    bool midway = false;
    qsizetype reads_committed = 0;
    QElapsedTimer since_commit;
    LibraryUpdate update;  // what the committed pass changed
    std::optional<_CatalogueCopy> catalogue;  // the copy being brought up to date

    // The threads end before the pass goes: readers first, then the plan.
    ~_Pass()
    {
        stop = true;
        writer.reset();
        if (planning.valid())
            planning.wait();
        if (flushing.valid())
            flushing.wait();
        if (catalogue && catalogue->work.valid())
            catalogue->work.wait();
    }
};

