/*
 * Moves a store's business documents into an exchange file, straight up to the head office, or
 * from a set of store files into it. Sending and receiving both reduce the ticked tables through
 * the same filter, so one selection means the same tables on each path. An upload is an export to
 * a temporary file followed by a receipt of that file, so it passes the same file checks as a
 * delivered one. Posting failures become ActionFailure on the way out; receiving a set of files
 * turns them into log lines and goes on with the next store.
 */
#include "exchange/actions.h"

#include "core/session/errors.h"
#include "platform/db/connection.h"
#include "schema/catalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace lumora::exchange {

namespace {

QString countLine(const QString &name, qint64 n)
{
    return name + QStringLiteral(": ") + QString::number(n) + QStringLiteral(" 条");
}

// The ticked tables that may travel up: names of the compiled list only, in the list's order of
// ticking; anything else is passed over, so no name from settings reaches SQL.
QList<std::pair<const schema::Table *, QString>> travellingTables(const QList<TickedTable> &tables)
{
    QList<std::pair<const schema::Table *, QString>> out;
    for (const TickedTable &t : tables) {
        // Matching ignores case; the catalogue's entry supplies the spelling used later in SQL.
        const auto known = std::find_if(StoreDocumentTables().cbegin(), StoreDocumentTables().cend(),
                                        [&](const QString &n) { return n.compare(t.table, Qt::CaseInsensitive) == 0; });
        if (known == StoreDocumentTables().cend())
            continue;
        const schema::Table *header = schema::catalog().find(*known);
        if (!header)
            continue;
        // Ticks are compared by catalogue entry, so a table ticked twice, even in different case,
        // goes once and under the name of its first tick. A second entry would copy its rows
        // twice.
        const bool seen = std::any_of(out.cbegin(), out.cend(), [&](const auto &p) { return p.first == header; });
        if (seen)
            continue;
        QString name = t.displayName;
        if (name.isEmpty())
            name = header->billName.isEmpty() ? header->displayName : header->billName;
        out.append({header, name});
    }
    return out;
}

QStringList tableNames(const QList<TickedTable> &tables)
{
    QStringList names;
    for (const auto &[header, name] : travellingTables(tables))
        names << header->name;
    // ApplyStoreDocuments reads an empty list as "every table"; nothing ticked must take none.
    if (names.isEmpty())
        names << QStringLiteral("-");
    return names;
}

// Finds the table that goes with a header when position `flag` of its upDownFlag is '1'; a flag
// string too short for that position counts as not set. The name is the header's up to and
// including the first underscore, plus the suffix: a header AB_X with flags "10" gives AB_MX for
// position 0 and null for position 1. Callers must expect null.
const schema::Table *companion(const schema::Table &header, int flag, const char *suffix)
{
    if (header.upDownFlag.size() <= flag || header.upDownFlag[flag] != QLatin1Char('1'))
        return nullptr;
    const QString prefix = header.name.left(header.name.indexOf(QLatin1Char('_')) + 1);
    return schema::catalog().find(prefix + QLatin1String(suffix));
}

// Writes the store's selection into the file and returns the log lines. `limited`: the fraction
// applies (the file export; the upload takes every header).
QStringList writeSelection(db::Connection &store, ExchangeFileWriter &file, const BusinessExport &request,
                           bool limited)
{
    QStringList log;
    // The conditions built below each take two values, the low date and then the high one, so this
    // one list serves the count and every copy.
    const QVariantList range{request.range.lowText(), request.range.highText()};
    for (const auto &[header, displayName] : travellingTables(request.tables)) {
        const schema::Table *lines = companion(*header, 0, "MX");
        const schema::Table *settlement = companion(*header, 1, "JS");
        // The tables are created before the store is asked whether it has them, so one missing
        // there still arrives in the file, listed and empty.
        file.createTable(*header);
        if (lines)
            file.createTable(*lines);
        if (settlement)
            file.createTable(*settlement);
        if (!store.tableExists(header->name))
            continue;

        const QString table = db::Dialect::quote(header->name);
        const QString inRange = QStringLiteral("RQ between ? and ? and SH='T'");
        // The headers sent, as a condition on ID: the first N by date and number when only a part
        // goes, so that every engine sends the same ones.
        QString selected = QStringLiteral("select ID from %1 where %2").arg(table, inRange);
        if (limited && request.fraction < 1) {
            const int count = store.scalar(QStringLiteral("select count(*) from %1 where %2").arg(table, inRange),
                                           range).toInt();
            // With 10 headers in range and n = 3, the inner query sorts by RQ, then ID, and keeps
            // three. When n reaches the count, the plain condition stays in place.
            const int n = HeadersToExport(request.fraction, count);
            if (n < count)
                selected = QStringLiteral("select ID from (select ID,RQ from %1 where %2 order by RQ,ID%3) S")
                               .arg(table, inRange, store.dialect().limit(n));
        }
        // Line and settlement rows are picked by the header's own ID query, not by a date of
        // theirs, so a header's rows follow it and rows of headers left behind stay out.
        const QString byId = QStringLiteral("ID in (%1)").arg(selected);
        // copyRows answers -1 for a table the source lacks; the floor of 0 keeps that out of the
        // count.
        const qint64 headers = std::max<qint64>(0, file.copyRows(*header, store, byId, range));
        for (const schema::Table *rows : {lines, settlement})
            if (rows && store.tableExists(rows->name))
                file.copyRows(*rows, store, byId, range);
        if (headers > 0)
            log << countLine(displayName, headers);
    }
    // These two tables are filtered by the date column paired with each, and the fraction does not
    // touch them. `names` runs parallel to `registered`, so both must keep the same order.
    if (request.partnersAndCards) {
        const std::pair<const char *, const char *> registered[] = {{"BM_WLDW", "DJRQ"}, {"HY_CARD", "FKRQ"}};
        const QString names[] = {QStringLiteral("往来单位"), QStringLiteral("会员卡")};
        for (int i = 0; i < 2; ++i) {
            const schema::Table *t = schema::catalog().find(QLatin1String(registered[i].first));
            if (!t)
                continue;
            file.createTable(*t);
            const qint64 n = file.copyRows(
                *t, store, QStringLiteral("%1 between ? and ?").arg(QLatin1String(registered[i].second)), range);
            if (n > 0)
                log << countLine(names[i], n);
        }
    }
    return log;
}

Manifest businessManifest(const DateRange &range)
{
    Manifest m = SenderManifest(FileKind::BusinessData);
    m.from = range.from;
    m.to = range.to;
    return m;
}

StoreReceiptOptions receiptOptions(const QList<TickedTable> &tables, bool partnersAndCards)
{
    StoreReceiptOptions options;
    options.tables = tableNames(tables);
    options.partnersAndCards = partnersAndCards;
    return options;
}

// A database failure, named by the step it failed in.
ActionFailure uploadFailure(const StorePostingError &e)
{
    // Partners and cards have fixed wording; a failed document table leaves the switch and is
    // named by the exception itself.
    switch (e.step()) {
    case StorePostingError::Step::Partners:
        return ActionFailure(QStringLiteral("上传往来单位资料失败！"), e.driverText());
    case StorePostingError::Step::Cards:
        return ActionFailure(QStringLiteral("上传会员卡资料失败！"), e.driverText());
    case StorePostingError::Step::Table:
        break;
    }
    return ActionFailure(QStringLiteral("上传") + e.displayName() + QStringLiteral("失败！"), e.driverText());
}

// Only StorePostingError is translated. Other exceptions reach the caller unchanged, which is why
// ReceiveStoreFiles handles several types.
StoreReceipt applyReceived(ReceivedFile &file, db::Connection &headOffice, const StoreReceiptOptions &options)
{
    try {
        return ApplyStoreDocuments(file.connection(), headOffice, options);
    } catch (const StorePostingError &e) {
        throw uploadFailure(e);
    }
}

} // namespace

// If copying throws, the writer's destructor removes its temporary file and never touches `path`;
// the new file takes that name only in finish().
QStringList ExportBusinessData(db::Connection &store, const QString &path, const BusinessExport &request,
                               const QByteArray &key)
{
    CheckExportTarget(path, key);
    ExchangeFileWriter file(path, businessManifest(request.range), key);
    QStringList log = writeSelection(store, file, request, true);
    file.finish();
    return log;
}

// Every header in range goes, and the sending log is dropped in favour of the receipt. The folder
// is declared first and so destroyed last, after the received file has closed its connection; the
// other order would delete a folder whose file is still open.
StoreReceipt UploadBusinessData(db::Connection &store, db::Connection &headOffice, const BusinessExport &request)
{
    const std::unique_ptr<QTemporaryDir> folder = TemporaryExchangeFolder(QStringLiteral("lumora-upload"));
    if (!folder)
        throw ActionFailure(QStringLiteral("上传失败！"), QStringLiteral("无法建立临时数据文件"));
    const QString path = QDir(folder->path()).filePath(QStringLiteral("BusinessData.db"));
    // A random key for this one file: the writer and the reader below share it in memory, so an
    // upload needs no configured key.
    const QByteArray key = TemporaryExchangeKey();
    {
        ExchangeFileWriter file(path, businessManifest(request.range), key);
        writeSelection(store, file, request, false);
        file.finish();
    }
    QString error;
    std::unique_ptr<ReceivedFile> received = ReceivedFile::open(path, FileKind::BusinessData, key, error);
    if (!received)
        throw ActionFailure(QStringLiteral("上传失败！"), error);
    return applyReceived(*received, headOffice, receiptOptions(request.tables, request.partnersAndCards));
}

// Takes the files in order of store code; the stable sort keeps the caller's order among equal
// codes. A store that fails is logged and clears everyStoreIn, then the loop moves on; nothing
// here undoes the stores posted before it.
StoreFilesReceipt ReceiveStoreFiles(db::Connection &headOffice, const QList<StoreFile> &stores,
                                    const QList<TickedTable> &tables, bool partnersAndCards, const QByteArray &key)
{
    StoreFilesReceipt out;
    QList<StoreFile> ordered = stores;
    std::stable_sort(ordered.begin(), ordered.end(), [](const StoreFile &a, const StoreFile &b) { return a.code < b.code; });
    const StoreReceiptOptions options = receiptOptions(tables, partnersAndCards);
    for (const StoreFile &store : std::as_const(ordered)) {
        const QString label = store.label();
        if (store.path.trimmed().isEmpty() || !QFileInfo(store.path).isFile()) {
            out.log << QLatin1Char('<') + label + QStringLiteral("> 上传数据文件不存在！");
            out.everyStoreIn = false;
            continue;
        }
        QString error;
        std::unique_ptr<ReceivedFile> file;
        try {
            file = OpenStoreFile(headOffice, store.path, store.code, label, key, error);
        } catch (const db::DbError &e) {
            // The department check reads the head office's set: its failure is this store's, logged.
            error = QStringLiteral("原因：") + e.driverText();
        }
        if (!file) {
            out.log << QLatin1Char('<') + label + QStringLiteral("> 打开上传数据文件失败！") << error;
            out.everyStoreIn = false;
            continue;
        }
        out.log << QStringLiteral("接收<<") + label + QStringLiteral(">>数据开始==========");
        // Each handler leads on to the end line below, so every start line in the log gets its
        // partner. An exception type not listed here would end the run for the remaining stores as
        // well.
        try {
            const StoreReceipt r = applyReceived(*file, headOffice, options);
            out.log << r.log() << r.warnings;
            if (!r.changedRepeats.isEmpty())
                out.changedRepeats = true;
        } catch (const ActionFailure &e) {
            out.log << e.message() + QStringLiteral("原因：") + e.reason();
            out.everyStoreIn = false;
        } catch (const core::BusinessError &e) {
            out.log << e.message();
            out.everyStoreIn = false;
        } catch (const ExchangeError &e) {
            out.log << e.message();
            out.everyStoreIn = false;
        } catch (const db::DbError &e) {
            out.log << QStringLiteral("原因：") + e.driverText();
            out.everyStoreIn = false;
        }
        file.reset();
        out.log << QStringLiteral("接收<<") + store.name + QStringLiteral(">>数据结束==========");
    }
    return out;
}

} // namespace lumora::exchange
