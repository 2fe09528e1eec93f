/*
 * A caller's statement goes through _prepare(), which compiles it, checks the number of values and
 * binds them; query() then copies the rows out, while for_each_row() shows a visitor the live row
 * through a cursor. The connection is the state they share, and whether a transaction is open is
 * asked of SQLite itself. A write run by query() stays pending until commit(). Errors leave as
 * DbError with SQLite's message, and a prepared statement is finalized by its owner on return and
 * on throw alike. check_readable() uses connections of its own and needs no open Database.
 */
#include "library/store/database.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {
struct StatementCloser {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Reads the connection's latest error, so it must come straight after the call that failed:
// another SQLite call in between could replace the message.
[[noreturn]] void fail(sqlite3* db, const QString& what)
{
    const char* msg = db ? sqlite3_errmsg(db) : "no connection";
    throw DbError((what + QStringLiteral(" : ") + QString::fromUtf8(msg)).toStdString());
}

// A null variant becomes NULL, and otherwise the variant's type picks the storage class. In Qt 6 a
// variant holding a null QString is not itself null, so it is stored as '' ; pass QVariant() to
// store NULL.
void bind(sqlite3* db, sqlite3_stmt* stmt, int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
            // Booleans have no storage class in SQLite: true is stored as 1 and false as 0.
            rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // The buffer dies at the end of this case, before the statement is stepped, hence
            // SQLITE_TRANSIENT: SQLite takes its own copy.
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        // Other types are stored as their string form, and one that QVariant cannot turn into a
        // string ends up as empty text.
        default: {
            const QByteArray utf8 = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        fail(db, QStringLiteral("liaison du paramètre %1").arg(index));
}

// Goes by the storage class of this value, not the declared type of the column, so one column may
// give different variant types from row to row. Text and blobs are copied, since SQLite's pointers
// do not outlive the next step.
QVariant column_value(sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                 sqlite3_column_bytes(stmt, i));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i));
    default:
        return QVariant();
    }
}
}  // namespace

QVariant DbRow::value(const QString& column) const
{
    // A default-constructed row has no column list; it answers like a row that lacks the column.
    if (!columns_)
        return QVariant();
    // The match is case-sensitive and the first one wins: when a join returns two columns named
    // "id", only the left one can be reached unless the SQL gives the other an alias.
    const qsizetype i = columns_->indexOf(column);
    return i < 0 ? QVariant() : values_.at(i);
}

QString DbRow::text(const QString& column) const
{
    // NULL and a missing column look the same here; contains() tells them apart.
    const QVariant v = value(column);
    return v.isNull() ? QString() : v.toString();
}

qint64 DbRow::integer(const QString& column) const
{
    const QVariant v = value(column);
    return v.isNull() ? 0 : v.toLongLong();
}

double DbRow::real(const QString& column) const
{
    const QVariant v = value(column);
    return v.isNull() ? 0.0 : v.toDouble();
}

Database::~Database() { close(); }

void Database::open(const QString& path, int busy_timeout_ms)
{
    _open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busy_timeout_ms);
}

void Database::open_read_only(const QString& path, int busy_timeout_ms)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error, instead of leaving a new empty
    // database behind.
    _open(path, SQLITE_OPEN_READONLY, busy_timeout_ms);
}

void Database::_open(const QString& path, int flags, int busy_timeout_ms)
{
    // The old connection goes first and db_ is set last, so a failed open leaves the object
    // closed, not on the previous file.
    close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails, and it owns the message:
        // the text is copied before the handle is closed. The handle is null only when it could
        // not be allocated.
        const QString msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DbError(QStringLiteral("impossible d'ouvrir la base %1 : %2").arg(path, msg).toStdString());
    }
    // SQLite's default is to fail at once on a locked database; this makes it retry for the given
    // time.
    sqlite3_busy_timeout(db, busy_timeout_ms);
    db_ = db;
}

namespace {
// SQLite's own check of every page and index; "ok" or the first finding.
// Throws when the file cannot even be read that far, with SQLite's
// extended code in `code`.
void _quick_check(const QString& path, int flags, int busy_timeout_ms, int& code)
{
    sqlite3* raw = nullptr;
    code = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr);
    // Owned before the status is looked at, because a failed open also leaves a handle to release.
    // The statement below is declared later, so it is finalized before the connection closes.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    if (code != SQLITE_OK)
        throw DbError(QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code)).toStdString());
    // From here on `code` carries extended codes. The caller needs them to tell a recovery in
    // progress from an ordinary lock.
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, busy_timeout_ms);
    sqlite3_stmt* stmt = nullptr;
    // The argument 1 stops the check at the first problem, which is all the message has room for.
    code = sqlite3_prepare_v2(raw, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    const Statement owned(stmt);
    if (code == SQLITE_OK)
        code = sqlite3_step(stmt);
    if (code == SQLITE_ROW) {
        const auto* finding = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const QString text = QString::fromUtf8(finding ? finding : "");
        // The step itself succeeded, so a finding would otherwise leave SQLITE_ROW in `code`. It
        // is marked corrupt first, which makes check_readable() pass the error on instead of
        // trying a copy.
        code = SQLITE_CORRUPT;
        if (text == QLatin1String("ok")) {
            code = SQLITE_OK;
            return;
        }
        throw DbError(QStringLiteral("database disk image is malformed (%1)").arg(text).toStdString());
    }
    code = sqlite3_extended_errcode(raw);
    throw DbError(QString::fromUtf8(sqlite3_errmsg(raw)).toStdString());
}
}  // namespace

void Database::check_readable(const QString& path, int busy_timeout_ms)
{
    if (!QFileInfo::exists(path))
        return;
    int code = SQLITE_OK;
    try {
        _quick_check(path, SQLITE_OPEN_READONLY, busy_timeout_ms, code);
        return;
    } catch (const DbError&) {
        // Only a file that needs its journal rolled back, or its log
        // replayed, is worth a second look; anything else is the finding.
        const bool log_to_replay = (code & 0xff) == SQLITE_CANTOPEN && QFileInfo::exists(path + QStringLiteral("-wal"));
        // The low byte is the primary code: SQLITE_READONLY_ROLLBACK is 776, and 776 & 0xff gives
        // 8, SQLITE_READONLY. SQLITE_BUSY_RECOVERY is compared whole, since a plain busy only
        // means that another connection holds the lock.
        if ((code & 0xff) != SQLITE_READONLY && code != SQLITE_BUSY_RECOVERY && !log_to_replay)
            throw;
    }
    // The folder and the copy in it are deleted when this object goes out of scope, whether the
    // check passes or throws.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw DbError("copie de contrôle impossible : dossier temporaire");
    const QString copy = scratch.filePath(QFileInfo(path).fileName());
    // The empty suffix is the database itself. The copies keep matching names because SQLite finds
    // a journal or log by adding the suffix to the database's own name.
    for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal")}) {
        if (QFileInfo::exists(path + suffix) && !QFile::copy(path + suffix, copy + suffix))
            throw DbError(QStringLiteral("copie de contrôle impossible : %1").arg(path + suffix).toStdString());
    }
    // Opened for writing so that SQLite can roll back or replay on the copy. A second failure is
    // final and goes to the caller.
    _quick_check(copy, SQLITE_OPEN_READWRITE, busy_timeout_ms, code);
}

// May be called again at no cost, since db_ is reset. sqlite3_close_v2 accepts a connection with
// statements still alive and frees it once they are finalized.
void Database::close()
{
    if (db_) {
        // Closing without a commit drops whatever is still pending.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Database::set_busy_timeout(int busy_timeout_ms)
{
    // Nothing is remembered while closed: _open() sets the wait from its own argument.
    if (db_)
        sqlite3_busy_timeout(db_, busy_timeout_ms);
}

// Autocommit is off from BEGIN to COMMIT or ROLLBACK. Asking SQLite instead of keeping a flag
// stays right when SQLite ends a transaction by itself after a severe error.
bool Database::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

qint64 Database::last_insert_id() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

namespace {
// A prepared statement with its values bound; null for an empty statement.
Statement _prepare(sqlite3* db, const QString& sql, const QVariantList& params)
{
    if (!db)
        throw DbError("base de données fermée");
    sqlite3_stmt* raw = nullptr;
    const QByteArray text = sql.toUtf8();
    // Only the first statement of the text is compiled; what follows it is not run.
    if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &raw, nullptr) != SQLITE_OK)
        fail(db, QStringLiteral("préparation"));
    // Owned before binding, so a value that cannot be bound does not leak the statement.
    Statement stmt(raw);
    // Blank or comment-only SQL compiles to no statement without an error, and callers treat it as
    // no rows.
    if (!stmt)
        return stmt;
    // SQLite would read a parameter left unbound as NULL without a word, so "VALUES (?, ?)" with
    // one value is refused here.
    if (sqlite3_bind_parameter_count(raw) != params.size())
        throw DbError("nombre de paramètres incorrect");
    // SQLite numbers parameters from 1 and the list from 0: params.at(0) goes to parameter 1.
    for (int i = 0; i < params.size(); ++i)
        bind(db, raw, i + 1, params.at(i));
    return stmt;
}
}  // namespace

bool DbCursor::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

qint64 DbCursor::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double DbCursor::real(int column) const { return sqlite3_column_double(stmt_, column); }

QString DbCursor::text(int column) const
{
    if (is_null(column))
        return QString();
    // The text is fetched before its size: that call settles the UTF-8 form whose bytes are then
    // counted.
    const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // fromUtf8 of nothing gives a null string; '' must stay told apart from NULL.
    return size == 0 ? QStringLiteral("") : QString::fromUtf8(utf8, size);
}

QStringView DbCursor::text_view(int column) const
{
    // SQLite converts to UTF-16 once and keeps it with the row.
    const void* utf16 = sqlite3_column_text16(stmt_, column);
    if (!utf16)
        return {};
    // The size comes in bytes and the view counts 16-bit units: "abc" is 6 bytes, hence 3.
    return QStringView(static_cast<const char16_t*>(utf16), sqlite3_column_bytes16(stmt_, column) / 2);
}

void Database::for_each_row(const QString& sql, const QVariantList& params,
                            const std::function<void(const DbCursor&)>& visit)
{
    const Statement stmt = _prepare(db_, sql, params);
    if (!stmt)
        return;
    // This path opens no transaction, so a write would be committed on its own, outside commit()
    // and rollback().
    if (!sqlite3_stmt_readonly(stmt.get()))
        throw DbError("for_each_row : instruction d'écriture refusée");
    // One cursor serves the whole loop and reads whichever row is current; the visitor must not
    // keep it after the call.
    const DbCursor cursor(stmt.get());
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE)
            return;
        // The rows before the error have already been visited, so a visitor that gathers results
        // may hold a partial set when this throws.
        if (rc != SQLITE_ROW)
            fail(db_, QStringLiteral("exécution"));
        visit(cursor);
    }
}

QVector<DbRow> Database::query(const QString& sql, const QVariantList& params)
{
    const Statement stmt = _prepare(db_, sql, params);
    if (!stmt)
        return {};
    sqlite3_stmt* raw = stmt.get();

    bool opened_transaction = false;
    // Autocommit still on means no transaction is open. Reads never start one, and a later write
    // joins the one already open.
    if (!sqlite3_stmt_readonly(raw) && sqlite3_get_autocommit(db_)) {
        char* err = nullptr;
        if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, &err) != SQLITE_OK) {
            const QString msg = QString::fromUtf8(err ? err : "BEGIN");
            sqlite3_free(err);
            throw DbError(msg.toStdString());
        }
        // Remembered so that a failure undoes only a transaction begun here; one begun earlier
        // holds other work, and its fate is left to the caller.
        opened_transaction = true;
    }

    QVector<DbRow> rows;
    std::shared_ptr<QStringList> columns;
    const int ncol = sqlite3_column_count(raw);
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            // The message is taken before rollback(), which runs SQL of its own on the connection
            // and would replace it.
            const QString what = QStringLiteral("exécution : ") + QString::fromUtf8(sqlite3_errmsg(db_));
            if (opened_transaction)
                rollback();
            throw DbError(what.toStdString());
        }
        // Names are read at the first row and shared by pointer, so a thousand rows hold one list
        // between them.
        if (!columns) {
            columns = std::make_shared<QStringList>();
            for (int i = 0; i < ncol; ++i)
                columns->append(QString::fromUtf8(sqlite3_column_name(raw, i)));
        }
        DbRow row;
        row.columns_ = columns;
        row.values_.reserve(ncol);
        for (int i = 0; i < ncol; ++i)
            row.values_.append(column_value(raw, i));
        rows.append(std::move(row));
    }
    return rows;
}

void Database::commit()
{
    // With nothing pending this is a no-op, so it can follow a query() that only read.
    if (!in_transaction())
        return;
    char* err = nullptr;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : "COMMIT");
        sqlite3_free(err);
        // A busy COMMIT leaves the transaction open; it must not linger for
        // the next statement to run inside.
        rollback();
        throw DbError(msg.toStdString());
    }
}

void Database::rollback() noexcept
{
    // ROLLBACK outside a transaction is an error, and SQLite may already have ended this one
    // itself. A failure is ignored, as this runs while another error is being reported.
    if (in_transaction())
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}
