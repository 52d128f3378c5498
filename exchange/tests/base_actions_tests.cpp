/*
 * Tests moving base tables and promotions from a head office set to a store set, both through an
 * exported file and by direct download. A test writes raw rows into the two sets, builds a
 * BaseTransfer from ticked tables, runs it through receive or download, and checks the returned
 * log and the store's rows. Several tests use both routes, since they have to agree. Where a
 * repeat or a refusal must change nothing, a text dump of the store taken beforehand is compared
 * with one taken afterwards. The exported file has one fixed path in the test's temporary folder,
 * so a test holds one such file at a time.
 */
#include "exchange/actions.h"

#include "core/session/errors.h"
#include "exchange/tests/exchange_fixture.h"
#include "schema/catalog.h"

#include <QDir>
#include <QTemporaryDir>

namespace lumora::exchange {
namespace {

using core::Session;

// The head office is the fixture's account set; the store is a set beside it, filled by each test.
class BaseActionsTest : public exchangetest::ExchangeTest
{
protected:
    void SetUp() override
    {
        ExchangeTest::SetUp();
        // A skip or fatal failure in the base SetUp ends that function alone, so it has to be
        // checked here before anything is built on sets that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_folder.isValid());
        // exportFile and receive share this key, because a file has to be opened with the key it
        // was written with.
        m_key = ExchangeKeyFromPassphrase(QStringLiteral("chain key"));
    }

    // Writes one stock row for a department and drug, with a second code made by appending 01 to
    // the department: 02 gives 0201. Calls with the same department and drug on both sets
    // therefore describe the same batch, which lets a test check that the store's ZT survives
    // while the quantity is replaced.
    static void stockRow(db::Connection &c, const QString &dept, const QString &drug, double kcsl, int zt = 0)
    {
        QVariantMap values = stockValues(dept, dept + QStringLiteral("01"), drug, kcsl, kcsl, 1);
        values.insert(QStringLiteral("ZT"), zt);
        put(c, QStringLiteral("KC_KCDTB"), values);
    }

    // Returns the first column as trimmed text, so a quantity compares as "5" whatever type the
    // engine hands back. Row order is left to the SQL: a query that can give several rows needs
    // its own order by.
    QStringList column(db::Connection &c, const QString &sql, const QVariantList &params = {}) const
    {
        QStringList out;
        for (const QVariant &v : c.firstColumn(sql, params))
            out << db::convert::toText(v).trimmed();
        return out;
    }

    // A table the catalogue does not know keeps its code as display name instead of dereferencing
    // null.
    static TickedTable ticked(const QString &table)
    {
        const schema::Table *t = schema::catalog().find(table);
        return {table, t ? t->displayName : table};
    }
    // Every base and stock table of the catalogue, as a fully ticked list shows them.
    static QList<TickedTable> everyBaseTable()
    {
        QList<TickedTable> out;
        for (const schema::Table *t : schema::catalog().tables(schema::Scope::AccountSet))
            if (t->kind == schema::TableKind::MasterData || t->kind == schema::TableKind::Stock)
                out << TickedTable{t->name, t->displayName};
        return out;
    }

    // The business date is read from the session at the moment of the call, and the promotion
    // window is counted back from it. A test that changes the date has to do so before building
    // the request.
    BaseTransfer transfer(const QList<TickedTable> &tables, bool promotions = false) const
    {
        return BaseTransfer{tables, promotions, Session().CurrentRQ};
    }

    QString exportFile(const BaseTransfer &request)
    {
        // The name is the same on each call, so a path kept from an earlier call refers to
        // whatever was exported last.
        const QString path = m_folder.filePath(QStringLiteral("BaseData.db"));
        ExportBaseData(main(), path, request, m_key);
        return path;
    }
    QStringList receive(const QString &path, const BaseTransfer &request)
    {
        // Opening reports failure through a null result and the error text. The expectation
        // records that text, and the early return keeps the null file from being dereferenced
        // below; the caller then sees an empty log.
        QString error;
        std::unique_ptr<ReceivedFile> file = ReceivedFile::open(path, FileKind::BaseData, m_key, error);
        EXPECT_TRUE(file) << error.toStdString();
        if (!file)
            return {};
        return ReceiveBaseData(store(), *file, request);
    }
    QStringList download(const BaseTransfer &request)
    {
        // The link is handed over by reference and must come back empty: the download is expected
        // to close the head office connection itself once it has what it needs.
        std::unique_ptr<db::Connection> link = accountSet().openAnother();
        QStringList log = DownloadBaseData(store(), link, request);
        EXPECT_FALSE(link) << "the link stays open";
        return log;
    }

    // Every row of every table of the store's set, as text, sorted.
    QString dump() { return exchangetest::DumpRows(store()); }
// A macro rather than a function, so a failure is reported at the line of the test using it. It
// compares with EXPECT_TRUE and prints the first difference, which spares the log two complete
// dumps. Its own variable is called now, so the argument must not be a variable of that name.
#define EXPECT_STORE_UNCHANGED(before) \
    do { const QString now = dump(); EXPECT_TRUE(now == (before)) << exchangetest::FirstDifference(before, now); } while (0)

    // A member registered at the store since the last upload, recharged 100 there.
    void storeMember()
    {
        // The balances are written as they stand after the recharge of 100, matching document CZ1
        // below. Nothing is booked here: the rows go straight into the store's tables.
        atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY0001"}, {"MC", "会员甲"}, {"DWLX", 3}, {"LLBM", "02"},
                                            {"DJRQ", QDate(2026, 12, 20)}, {"CARD_CZ", 100}, {"CARD_YE", 100},
                                            {"YUSYE", 100}, {"WLYE", -100}, {"YINSYE", 0}, {"YINFYE", 0},
                                            {"YUFYE", 0}});
        atStore(QStringLiteral("HY_CARD"), {{"CARD", "C0001"}, {"KHBM", "HY0001"}, {"FKRQ", QDate(2026, 12, 20)}});
        // The recharge document behind the member's 100. The upload at the end of the survival
        // test sends it, so the partner's balance and this amount have to agree.
        atStore(QStringLiteral("CZD_ZB"), {{"ID", "CZ1"}, {"SH", "T"}, {"RQ", QDate(2026, 12, 20)}, {"BMBM", "02"},
                                           {"DWBM", "HY0001"}, {"HJ", 100}});
    }

    QTemporaryDir m_folder;
    QByteArray m_key;
};

// Ticks two base tables, one document table and one unknown name, and expects the first two alone
// to be replaced and logged.
TEST_P(BaseActionsTest, ExportAndReceiptReplaceTheTickedBaseTables)
{
    ensureDrug(QStringLiteral("D1"));
    ensureDrug(QStringLiteral("D2"));
    stockRow(main(), QStringLiteral("02"), QStringLiteral("D1"), 5, 0);
    stockRow(main(), QStringLiteral("02"), QStringLiteral("D2"), 7, 0);
    // The store's own drug goes; its stopped batch stays stopped with the head office's figures.
    atStore(QStringLiteral("BM_YP"), {{"BM", "D9"}, {"MC", "旧药"}});
    // The same batch as the head office's D1 row, but stopped and with quantity 1. After the
    // receipt it must show 5 from the head office and still ZT 1 from the store.
    stockRow(store(), QStringLiteral("02"), QStringLiteral("D1"), 1, 1);
    // Not base tables: whatever a catalogue row names, a document table is never touched.
    atStore(QStringLiteral("XSD_ZB"), {{"ID", "XS1"}, {"SH", "T"}, {"BMBM", "02"}});

    const QList<TickedTable> tables{ticked(QStringLiteral("BM_YP")), ticked(QStringLiteral("KC_KCDTB")),
                                    ticked(QStringLiteral("XSD_ZB")), {QStringLiteral("NO_SUCH"), QStringLiteral("x")}};
    const QString path = exportFile(transfer(tables));
    const QStringList exported = receive(path, transfer(tables));

    const schema::Table *drugs = schema::catalog().find(QStringLiteral("BM_YP"));
    const schema::Table *stock = schema::catalog().find(QStringLiteral("KC_KCDTB"));
    // This list is the receipt's log, not the export's. It holds one line for each table replaced,
    // so XSD_ZB and NO_SUCH must leave no trace in it.
    EXPECT_EQ(exported, (QStringList{drugs->displayName + QStringLiteral(": 2 条"),
                                     stock->displayName + QStringLiteral(": 2 条")}));
    EXPECT_EQ(column(store(), QStringLiteral("select BM from BM_YP order by BM")),
              (QStringList{QStringLiteral("D1"), QStringLiteral("D2")}));
    EXPECT_EQ(column(store(), QStringLiteral("select KCSL from KC_KCDTB order by YPBM")),
              (QStringList{QStringLiteral("5"), QStringLiteral("7")}));
    // D1 keeps the store's 1; D2 had no row at the store and takes the head office's 0.
    EXPECT_EQ(column(store(), QStringLiteral("select ZT from KC_KCDTB order by YPBM")),
              (QStringList{QStringLiteral("1"), QStringLiteral("0")}));
    EXPECT_EQ(column(store(), QStringLiteral("select ID from XSD_ZB")), QStringList{QStringLiteral("XS1")});

    // The same file again changes nothing.
    const QString before = dump();
    // The second run meets a store that already holds the file's rows, with D1 stopped. The dump
    // also shows that ZT is carried over again rather than reset to 0.
    receive(path, transfer(tables));
    EXPECT_STORE_UNCHANGED(before);
}

TEST_P(BaseActionsTest, ExportRefusesBeforeWriting)
{
    const BaseTransfer request = transfer({ticked(QStringLiteral("BM_YP"))});
    const QString missing = m_folder.filePath(QStringLiteral("gone"));
    // Each case spoils one argument and leaves the others usable, so the message can come from
    // that argument alone.
    const struct {
        QString path;
        QByteArray key;
        QString message;
    } cases[] = {
        {QString(), m_key, EmptyExportPathMessage()},
        {missing + QStringLiteral("/BaseData.db"), m_key, MissingExportFolderMessage(QDir::toNativeSeparators(missing))},
        {m_folder.filePath(QStringLiteral("BaseData.db")), QByteArray(), NoExchangeKeyMessage()},
    };
    for (const auto &c : cases) {
        try {
            ExportBaseData(main(), c.path, request, c.key);
            ADD_FAILURE() << "exported to " << c.path.toStdString();
        } catch (const ExchangeError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // The last case had a usable path and lacked just the key, so a file here would mean the path
    // was opened before the key was checked.
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("BaseData.db"))));
}

// Checks which promotions are chosen, that their lines follow them, and that a second transfer
// brings nothing. Of six head office documents, two lie outside the window by a second, one has SH
// F and one is already at the store, which leaves two to arrive.
TEST_P(BaseActionsTest, PromotionsOfTheLastSevenDaysComeOnce)
{
    // The business date is 2026-12-21: from the 14th at midnight to the 21st's last second.
    const struct {
        const char *id;
        QDateTime rq;
        const char *sh;
    } headers[] = {
        {"CX-IN1", QDateTime(QDate(2026, 12, 14), QTime(0, 0)), "T"},
        {"CX-IN2", QDateTime(QDate(2026, 12, 21), QTime(23, 59, 59)), "T"},
        {"CX-OLD", QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59)), "T"},
        {"CX-NEXT", QDateTime(QDate(2026, 12, 22), QTime(0, 0)), "T"},
        {"CX-OPEN", QDateTime(QDate(2026, 12, 20), QTime(9, 0)), "F"},
        {"CX-HELD", QDateTime(QDate(2026, 12, 20), QTime(9, 0)), "T"},
    };
    for (const auto &h : headers) {
        headOffice(QStringLiteral("CXD_ZB"), {{"ID", h.id}, {"RQ", h.rq}, {"SH", h.sh}, {"BMBM", "01"},
                                              {"ZY", "总店"}});
        // Two lines for each header, including the ones that must stay behind, so that stray lines
        // would show up in CXD_MX.
        for (int xh = 1; xh <= 2; ++xh)
            headOffice(QStringLiteral("CXD_MX"), {{"ID", h.id}, {"XH", xh}, {"YPBM", QStringLiteral("D%1").arg(xh)}});
    }
    // A promotion the store already holds keeps the store's copy.
    atStore(QStringLiteral("CXD_ZB"), {{"ID", "CX-HELD"}, {"RQ", QDate(2026, 12, 20)}, {"SH", "T"}, {"ZY", "门店"}});

    const QStringList first = download(transfer({}, true));
    EXPECT_EQ(first, QStringList{QStringLiteral("促销单: 2 条")});
    EXPECT_EQ(column(store(), QStringLiteral("select ID from CXD_ZB order by ID")),
              (QStringList{QStringLiteral("CX-HELD"), QStringLiteral("CX-IN1"), QStringLiteral("CX-IN2")}));
    // CX-HELD has lines at the head office and none at the store. None may arrive: lines travel
    // with a newly copied header, not with one the store already holds.
    EXPECT_EQ(column(store(), QStringLiteral("select ID from CXD_MX order by ID, XH")),
              (QStringList{QStringLiteral("CX-IN1"), QStringLiteral("CX-IN1"), QStringLiteral("CX-IN2"),
                           QStringLiteral("CX-IN2")}));
    EXPECT_EQ(column(store(), QStringLiteral("select ZY from CXD_ZB where ID='CX-HELD'")),
              QStringList{QStringLiteral("门店")});

    const QString before = dump();
    // Promotions are logged even when the count is zero, unlike a ticked table that is skipped.
    EXPECT_EQ(download(transfer({}, true)), QStringList{QStringLiteral("促销单: 0 条")});
    EXPECT_STORE_UNCHANGED(before);

    // The file carries the same selection.
    store().execute(QStringLiteral("delete from CXD_MX"));
    // With the store emptied, CX-HELD is no longer held, so the file brings three documents where
    // the download brought two.
    store().execute(QStringLiteral("delete from CXD_ZB"));
    EXPECT_EQ(receive(exportFile(transfer({}, true)), transfer({}, true)),
              QStringList{QStringLiteral("促销单: 3 条")});
}

// Stock is limited to the departments in the session's rights, while rows under "%" and "ALL" come
// along for a restricted operator too.
TEST_P(BaseActionsTest, DownloadTakesTheOperatorsDepartments)
{
    for (const char *dept : {"01", "02", "03", "%", "ALL", ""})
        stockRow(main(), QLatin1String(dept), QStringLiteral("D1"), 1);
    // The head office has no row for department 09, so this one must disappear whoever downloads.
    stockRow(store(), QStringLiteral("09"), QStringLiteral("D9"), 1);
    const TickedTable stock = ticked(QStringLiteral("KC_KCDTB"));

    // From six head office rows op1 gets four: 01 and 02 by right, plus "%" and "ALL". The row
    // with an empty department and the one of 03 reach admin alone, whose rights are empty and who
    // is not restricted.
    const struct {
        const char *login;
        const char *rights;
        QStringList departments;
    } cases[] = {
        {"op1", "'01','02'", {"%", "01", "02", "ALL"}},
        {"admin", "", {"", "%", "01", "02", "03", "ALL"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        loginAs(QStringLiteral("0001"), QString(), QStringLiteral("操作员"), QLatin1String(c.login));
        // Set after the login, so that this value and not one left by the login is in force for
        // the download.
        Session().DeptRights = QLatin1String(c.rights);
        download(transfer({stock}));
        EXPECT_EQ(column(store(), QStringLiteral("select BMBM from KC_KCDTB order by BMBM")), c.departments);
    }

    // Without departments the download is refused before the store loses a row.
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("操作员"), QStringLiteral("op1"));
    // Empty rights stand for everything with admin but for nothing with op1, so the login name
    // decides between a full download and a refusal.
    Session().DeptRights.clear();
    const QString before = dump();
    std::unique_ptr<db::Connection> link = accountSet().openAnother();
    try {
        // BM_YP is ticked ahead of the stock table. A check made just before the stock is copied
        // would come after the drugs had been replaced, and the dump below would differ.
        DownloadBaseData(store(), link, transfer({ticked(QStringLiteral("BM_YP")), stock}));
        ADD_FAILURE() << "downloaded without departments";
    } catch (const ExchangeError &e) {
        EXPECT_EQ(e.message(), NoDepartmentDownloadMessage(stock.displayName));
    }
    EXPECT_STORE_UNCHANGED(before);
}

TEST_P(BaseActionsTest, SecondDownloadChangesNothingAndMissingTablesAreSkipped)
{
    // Downloads every base table twice; the second run must leave identical rows, including tables
    // with generated numbers.
    ensureDrug(QStringLiteral("D1"));
    stockRow(main(), QStringLiteral("02"), QStringLiteral("D1"), 5);
    // A base table the head office does not have: the store's rows stay, nothing is logged.
    main().execute(QStringLiteral("drop table BM_JX"));
    atStore(QStringLiteral("BM_JX"), {{"BM", "J9"}, {"MC", "门店剂型"}});
    const QString jx = schema::catalog().find(QStringLiteral("BM_JX"))->displayName;
    // Numbered rows keep the head office's numbers, and the store numbers after them.
    headOffice(QStringLiteral("SMS_LB"), {{"ID", 7}, {"MC", "节日"}});
    // This row gets its number from the store's own counter. It is replaced by the head office's
    // row 7, and the counter must then continue from there.
    atStore(QStringLiteral("SMS_LB"), {{"MC", "门店类别"}});

    const QStringList log = download(transfer(everyBaseTable(), true));
    EXPECT_FALSE(log.filter(jx).size()) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(column(store(), QStringLiteral("select BM from BM_JX")), QStringList{QStringLiteral("J9")});
    EXPECT_EQ(column(store(), QStringLiteral("select BM from BM_YP")), QStringList{QStringLiteral("D1")});
    EXPECT_EQ(column(store(), QStringLiteral("select BM from BM_WLDW")), QStringList{QStringLiteral("G01")});

    EXPECT_EQ(column(store(), QStringLiteral("select ID from SMS_LB")), QStringList{QStringLiteral("7")});

    const QString before = dump();
    download(transfer(everyBaseTable(), true));
    EXPECT_STORE_UNCHANGED(before);
    atStore(QStringLiteral("SMS_LB"), {{"MC", "新类别"}});
    // 8 follows the downloaded 7. A counter left where the store had it could hand out a number
    // that clashes with a downloaded row later on.
    EXPECT_EQ(column(store(), QStringLiteral("select ID from SMS_LB order by ID")),
              (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
}

// A member known to the store alone must outlast the replacement of partners and cards, and must
// then reach the head office with the right balance.
TEST_P(BaseActionsTest, StoreMemberSurvivesAndTravelsUp)
{
    storeMember();
    const QList<TickedTable> tables{ticked(QStringLiteral("BM_WLDW")), ticked(QStringLiteral("HY_CARD"))};
    // The head office's own partner renamed there arrives; its card too.
    main().execute(QStringLiteral("update BM_WLDW set MC=? where BM='G01'"), {QStringLiteral("康宁医药新")});
    headOffice(QStringLiteral("HY_CARD"), {{"CARD", "C0100"}, {"KHBM", "G01"}});
    // The store starts with the old name for G01, so the new name found later proves that an
    // existing partner is updated and not just kept.
    atStore(QStringLiteral("BM_WLDW"), {{"BM", "G01"}, {"MC", "康宁医药"}, {"LLBM", "01"}});

    receive(exportFile(transfer(tables)), transfer(tables));
    const QString afterReceipt = dump();
    // Running the other route over the result of the first must change nothing, which shows that
    // file and download agree on partners and cards.
    download(transfer(tables));
    EXPECT_STORE_UNCHANGED(afterReceipt);
    EXPECT_EQ(column(store(), QStringLiteral("select BM from BM_WLDW order by BM")),
              (QStringList{QStringLiteral("G01"), QStringLiteral("HY0001")}));
    EXPECT_EQ(column(store(), QStringLiteral("select MC from BM_WLDW where BM='G01'")),
              QStringList{QStringLiteral("康宁医药新")});
    EXPECT_EQ(column(store(), QStringLiteral("select CARD from HY_CARD order by CARD")),
              (QStringList{QStringLiteral("C0001"), QStringLiteral("C0100")}));
    EXPECT_EQ(column(store(), QStringLiteral("select CARD_YE from BM_WLDW where BM='HY0001'")),
              QStringList{QStringLiteral("100")});

    // Up it goes with the stored value the store booked.
    ApplyStoreDocuments(store(), main(), {{QStringLiteral("CZD_ZB")}});
    // 100 and not 200: the partner row carries a balance that already contains CZ1, and the
    // document is sent as well, so the amount must be counted once.
    EXPECT_EQ(column(main(), QStringLiteral("select CARD_YE from BM_WLDW where BM='HY0001'")),
              QStringList{QStringLiteral("100")});
    EXPECT_EQ(column(main(), QStringLiteral("select KHBM from HY_CARD where CARD='C0001'")),
              QStringList{QStringLiteral("HY0001")});
}

// A code or card that means someone else at the head office stops the whole transfer, even though
// BM_YP is ticked first and has no conflict.
TEST_P(BaseActionsTest, ClashingPartnerOrCardRefusesTheWholeReceipt)
{
    ensureDrug(QStringLiteral("D1"));
    headOffice(QStringLiteral("BM_WLDW"), {{"BM", "HY0001"}, {"MC", "总店会员"}, {"LLBM", "02"},
                                           {"DJRQ", QDate(2026, 12, 1)}});
    headOffice(QStringLiteral("HY_CARD"), {{"CARD", "C0001"}, {"KHBM", "G01"}});
    const QList<TickedTable> tables{ticked(QStringLiteral("BM_YP")), ticked(QStringLiteral("BM_WLDW")),
                                    ticked(QStringLiteral("HY_CARD"))};
    // The file is written once, before the loop, because no case changes the head office.
    const QString path = exportFile(transfer(tables));

    const struct {
        const char *name;
        bool byDownload;
        QString message;
    } cases[] = {
        {"member code, other registration date, downloaded", true, PartnerCollisionMessage(QStringLiteral("HY0001"))},
        {"card of another member, received", false, CardCollisionMessage(QStringLiteral("C0001"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store().execute(QStringLiteral("delete from BM_WLDW"));
        store().execute(QStringLiteral("delete from HY_CARD"));
        if (c.byDownload) {
            storeMember();
            // storeMember also adds card C0001, which belongs to G01 at the head office. Without
            // this delete a card clash would be possible beside the partner clash under test.
            store().execute(QStringLiteral("delete from HY_CARD"));
        } else {
            // BM_WLDW is empty at the store in this case, so the card's holder, HY0002 against
            // G01, is the one conflict left.
            atStore(QStringLiteral("HY_CARD"), {{"CARD", "C0001"}, {"KHBM", "HY0002"}});
        }
        const QString before = dump();
        try {
            if (c.byDownload)
                download(transfer(tables));
            else
                receive(path, transfer(tables));
            ADD_FAILURE() << "received";
        } catch (const core::BusinessError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_STORE_UNCHANGED(before);
        // Removes CZ1, which storeMember may have added, so that the next case starts without it.
        store().execute(QStringLiteral("delete from CZD_ZB"));
    }
}

// Lets a transfer fail inside the database after an earlier table has been replaced, and expects
// both routes to undo everything and name the table that failed.
TEST_P(BaseActionsTest, FailureInTheLastTableLeavesTheStoreAsItWas)
{
    ensureDrug(QStringLiteral("D1"));
    stockRow(main(), QStringLiteral("01"), QStringLiteral("D1"), 5);
    stockRow(main(), QStringLiteral("02"), QStringLiteral("D1"), 5);
    atStore(QStringLiteral("BM_YP"), {{"BM", "D9"}, {"MC", "旧药"}});
    // Drug and stock rows differ from the head office's, so a replacement that was not rolled back
    // would be visible in the dump.
    stockRow(store(), QStringLiteral("02"), QStringLiteral("D9"), 1);
    // The store allows one stock row per drug: the head office's second row breaks it.
    store().execute(QStringLiteral("create unique index KC_ONE_PER_DRUG on KC_KCDTB (YPBM)"));
    const TickedTable stock = ticked(QStringLiteral("KC_KCDTB"));
    const QList<TickedTable> tables{ticked(QStringLiteral("BM_YP")), stock};

    const QString before = dump();
    for (const bool byDownload : {false, true}) {
        SCOPED_TRACE(byDownload ? "download" : "receipt");
        try {
            if (byDownload)
                download(transfer(tables, true));
            else
                receive(exportFile(transfer(tables, true)), transfer(tables, true));
            ADD_FAILURE() << "received";
        } catch (const ActionFailure &e) {
            // The route decides the first word of the message and the failing table the rest; the
            // database's own text is kept apart in reason().
            EXPECT_EQ(e.message(), (byDownload ? QStringLiteral("下载") : QStringLiteral("接收")) + stock.displayName
                                       + QStringLiteral("失败！"));
            EXPECT_FALSE(e.reason().isEmpty());
        }
        EXPECT_STORE_UNCHANGED(before);
    }
}

// The TEST_P bodies above run only through this instantiation, which supplies the engine
// parameter.
LUMORA_INSTANTIATE_ENGINES(BaseActionsTest);

} // namespace
} // namespace lumora::exchange
