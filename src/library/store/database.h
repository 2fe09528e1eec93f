#pragma once
// A small RAII wrapper over the SQLite C API: one connection, statements with
// bound parameters only, rows read by column name.
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One result row, addressable by column name.
class DbRow {
public:
    QVariant value(const QString& column) const;
    QString text(const QString& column) const;  // NULL or missing reads as ""
    qint64 integer(const QString& column) const;  // NULL or missing reads as 0
    double real(const QString& column) const;  // NULL or missing reads as 0.0
    bool contains(const QString& column) const { return columns_ && columns_->contains(column); }

private:
    friend class Database;
    std::shared_ptr<const QStringList> columns_;
    QVector<QVariant> values_;
};

// The current row of Database::for_each_row, read by column index.
class DbCursor {
public:
    bool is_null(int column) const;
    qint64 integer(int column) const;  // NULL reads as 0
    double real(int column) const;     // NULL reads as 0.0
    QString text(int column) const;  // NULL reads as a null QString, '' as an empty one
    // The text in place, valid until the next row; empty for NULL.
    QStringView text_view(int column) const;

private:
    friend class Database;
    explicit DbCursor(sqlite3_stmt* stmt) : stmt_(stmt) {}
    sqlite3_stmt* stmt_;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // How long a statement waits for another connection's lock (another
    // copy of the program, a backup, the sqlite3 shell) before it fails.
    static constexpr int BUSY_TIMEOUT_MS = 5000;

    // Opens (or creates) the file. Throws DbError on failure.
    void open(const QString& path, int busy_timeout_ms = BUSY_TIMEOUT_MS);
    // A connection that can only read an existing file: for a reader on
    // another thread, which must never write or create it.
    void open_read_only(const QString& path, int busy_timeout_ms = BUSY_TIMEOUT_MS);
    // Proves an existing file whole before anything writes to it: a check of
    // every page over a read-only connection, so a damaged file is refused
    // exactly as it was and a recovery tool still sees the original. A file
    // left with a hot journal (a killed copy) is checked on a copy, journal
    // included, since rolling it back is a write. No file: nothing to prove.
    // Throws DbError with SQLite's finding.
    static void check_readable(const QString& path, int busy_timeout_ms = BUSY_TIMEOUT_MS);
    void close();
    bool is_open() const { return db_ != nullptr; }
    // Another wait for other connections' locks, from now on.
    void set_busy_timeout(int busy_timeout_ms);

    // Runs one statement with bound values and returns all its rows.
    // A statement that changes data opens a transaction when none is open;
    // only commit() or rollback() ends it. When the statement that opened
    // the transaction fails, the transaction is rolled back before the error
    // is thrown: nothing is left pending for a later commit to pick up.
    QVector<DbRow> query(const QString& sql, const QVariantList& params = {});
    void execute(const QString& sql, const QVariantList& params = {}) { query(sql, params); }
    // Steps through the rows of a read-only statement without holding them:
    // for whole-table reads, where a row list would double the memory.
    void for_each_row(const QString& sql, const QVariantList& params, const std::function<void(const DbCursor&)>& visit);
    // A commit that fails (a lock held too long, a full disk) rolls the
    // transaction back, then throws: the connection is never left inside it.
    void commit();
    // Drops what is pending; nothing when no transaction is open.
    void rollback() noexcept;
    bool in_transaction() const;
    // The rowid of the last row this connection inserted; 0 when none.
    qint64 last_insert_id() const;

    sqlite3* handle() const { return db_; }

private:
    void _open(const QString& path, int flags, int busy_timeout_ms);
    sqlite3* db_ = nullptr;
};
