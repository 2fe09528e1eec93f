/*
 * Stores named values in one table and, through SessionSaver, writes them from a background
 * thread. save() merges values into pending_ under the mutex; _run swaps them out, writes them
 * with the lock released and puts a failed batch back. handed_ and tried_ number the saves, which
 * tells flush() when those before it have had their try.
 */
#include "library/store/session_store.h"

#include "library/store/database.h"

void create_player_state_table(Database& db)
{
    // `value` has no declared type, so SQLite converts nothing: an integer comes back as an
    // integer, a blob as a blob.
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS player_state (name TEXT PRIMARY KEY, value)"));
}

SessionValues read_player_state(Database& db)
{
    SessionValues values;
    for (const DbRow& row : db.query(QStringLiteral("SELECT name, value FROM player_state")))
        values.insert(row.text(QStringLiteral("name")), row.value(QStringLiteral("value")));
    return values;
}

void write_player_state(Database& db, const SessionValues& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().isNull())
            db.execute(QStringLiteral("DELETE FROM player_state WHERE name = ?"), {it.key()});
        else
            db.execute(QStringLiteral("INSERT OR REPLACE INTO player_state (name, value) VALUES (?, ?)"),
                       {it.key(), it.value()});
    }
}

void clear_player_state(Database& db) { db.execute(QStringLiteral("DELETE FROM player_state")); }

SessionSaver::SessionSaver(QString db_file, std::function<void(const QString&)> failed, std::function<void()> resumed)
    : db_file_(std::move(db_file)), failed_(std::move(failed)), resumed_(std::move(resumed))
{
    // Started in the body, once the members that _run uses are all initialised.
    thread_ = std::thread([this] { _run(); });
}

SessionSaver::~SessionSaver()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SessionSaver::save(const SessionValues& changed)
{
    // An empty save would raise handed_ with nothing pending to wake the thread, and flush() could
    // wait for ever.
    if (changed.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            pending_.insert(it.key(), it.value());
        ++handed_;
    }
    wake_.notify_all();
}

void SessionSaver::flush()
{
    std::unique_lock lock(mutex_);
    // Fixed on entry, so saves made during the wait do not prolong it.
    const quint64 wanted = handed_;
    idle_.wait(lock, [&] { return tried_ >= wanted; });
}

void SessionSaver::_run()
{
    Database db;
    bool failing = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Stopping with values still pending falls through to one more try.
        wake_.wait(lock, [this] { return stop_ || !pending_.isEmpty(); });
        if (pending_.isEmpty() && stop_)
            break;
        SessionValues batch;
        batch.swap(pending_);
        // Read under the same lock as the swap, so it covers exactly the saves taken so far.
        const quint64 taken = handed_;
        busy_ = true;
        // Also released during the callbacks, which may therefore call save(); flush() from there
        // could block, since tried_ moves only afterwards.
        lock.unlock();
        QString error;
        try {
            if (!db.is_open())
                db.open(db_file_, BUSY_TIMEOUT_MS);
            create_player_state_table(db);
            write_player_state(db, batch);
            db.commit();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (error.isEmpty() && failing && resumed_)
            resumed_();
        if (!error.isEmpty() && !failing && failed_)
            failed_(error);
        failing = !error.isEmpty();
        lock.lock();
        busy_ = false;
        tried_ = taken;
        // If volume 40 failed and 50 was saved meanwhile, 50 stays.
        if (failing) {
            // Kept for the next try, under anything newer given meanwhile.
            for (auto it = batch.cbegin(); it != batch.cend(); ++it)
                if (!pending_.contains(it.key()))
                    pending_.insert(it.key(), it.value());
            idle_.notify_all();
            if (stop_)
                break;  // the last try was made
            // Only stopping cuts this pause short; a new save joins the next batch.
            wake_.wait_for(lock, std::chrono::milliseconds(RETRY_MS), [this] { return stop_; });
            continue;
        }
        idle_.notify_all();
    }
    busy_ = false;
    // Releases any flush() still waiting, even after a failed last try.
    tried_ = handed_;
    idle_.notify_all();
}
