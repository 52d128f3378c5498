/*
 * Runs voucher generation for the document kinds against a table of cases and compares the
 * complete vouchers written. Each case fills the kind's tables through the fixture, run()
 * generates, vouchersAre() compares the voucher lines, and voucherOf() reads the number stored
 * back on each document. Vouchers and documents are cleared between cases, since they share one
 * database and expect numbering to begin at 00001. A second test covers the voucher header columns
 * that the table leaves out.
 */
#include "accounting/tests/generation_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumora::accounting {
namespace {

using testing::GenerationTest;

// Adds nothing to the fixture; it gives the suite its own name and is the type the case functions
// receive.
class RulesTest : public GenerationTest
{
};

// One row of the table test. The members are filled by position, so a new member belongs at the
// end with a default, as unmapped has, or the existing rows shift.
struct RuleCase
{
    const char *name;
    const char *kind;
    // Called after the accounts are mapped and before the run. It gets the running test as an
    // argument, so the case needs no captures to write its documents.
    std::function<void(RulesTest &)> documents;
    // Every voucher of the run, every column of its lines (kVoucherColumns).
    const char *vouchers;
    // Each document's PZH afterwards, by its counter part ("" while pending).
    QList<std::pair<const char *, const char *>> numbers;
    // Name of an account whose mapping is removed for this case; null leaves the whole mapping in
    // place.
    const char *unmapped = nullptr;
};

// The run over each kind's fixture documents, one case at a time on an emptied voucher table.
TEST_P(RulesTest, EveryKindPostsItsLinesInOrderOnTheirSidesAndForms)
{
    // In the expected rows the first three account columns are the levels of the code, followed by
    // the full code and its name. Then come the debit, the credit, the partner code and the
    // department. The last column holds the warehouse code where there is one. An empty amount and
    // an amount of 0 are different results.
    const RuleCase cases[] = {
        {"XSD paid in full at the counter, with cost", "XSD",
         [](RulesTest &t) {
             // YJS equals XJS, so nothing stays owed and no 1131 line appears. The cost ZCB of 60
             // makes a second voucher: both share number 00001 and are told apart by -1 and -2.
             t.header("XSD", "S1", {{"ZJE", 100}, {"ZSE", 17}, {"YJS", 117}, {"XJS", 117}, {"TJE", 0}, {"ZCB", 60}},
                      t.at(21, 23));
             t.settled("XSD", "S1", 1, 100);
             // The last argument sends the amount to the bank account 100201; without it the line
             // goes to cash, 1001.
             t.settled("XSD", "S1", 2, 17, true);
             // A settlement row of 0 leaves no line: the voucher goes from the bank's 17 straight
             // to revenue.
             t.settled("XSD", "S1", 3, 0);
         },
         R"(
         00001-1 | 记帐 | 1 | 摘要 | 1001 |        |          | 1001     | 现金                         | 100 |     |     | 01 | |
         00001-1 | 记帐 | 2 | 摘要 | 1002 | 100201 |          | 100201   | 银行存款 - 工行              | 17  |     |     | 01 | |
         00001-1 | 记帐 | 3 | 摘要 | 5101 | 510101 |          | 510101   | 主营业务收入 - 商品销售收入  |     | 100 |     | 01 | |
         00001-1 | 记帐 | 4 | 摘要 | 2171 | 217101 | 21710102 | 21710102 | 应交税金 - 增值税 - 销项税额 |     | 17  |     | 01 | |
         00001-2 | 记帐 | 1 | 摘要 | 5401 |        |          | 5401     | 主营业务成本                 | 60  |     |     | 01 | |
         00001-2 | 记帐 | 2 | 摘要 | 1243 | 124301 |          | 124301   | 库存商品 - 总部(01)          |     | 60  |     | 01 | |
         )",
         {{"S1", "00001"}}},
        {"XSD on credit with settlement rows it does not read, tax unmapped, no cost", "XSD",
         [](RulesTest &t) {
             // The debits 114 + 3 balance the credits 100 + 17. With no cost there is no second
             // voucher, yet the first keeps its -1 suffix. Without a mapping for the output tax,
             // the tax line stops at its parent account 217101.
             t.header("XSD", "S2", {{"ZJE", 100}, {"ZSE", 17}, {"YJS", 114}, {"XJS", 0}, {"TJE", 3}, {"ZCB", 0}});
             // XJS is 0, so this row of 50 must be ignored and the full 114 goes to the
             // receivable.
             t.settled("XSD", "S2", 1, 50);
         },
         R"(
         00001-1 | 记帐 | 1 | 摘要 | 1131 | 1131G01 |  | 1131G01 | 应收账款 - 康宁医药(G01)    | 114 |     | G01 | 01 | |
         00001-1 | 记帐 | 2 | 摘要 | 5503 | 550301  |  | 550301  | 财务费用 - 现金折扣         | 3   |     |     | 01 | |
         00001-1 | 记帐 | 3 | 摘要 | 5101 | 510101  |  | 510101  | 主营业务收入 - 商品销售收入 |     | 100 |     | 01 | |
         00001-1 | 记帐 | 4 | 摘要 | 2171 | 217101  |  | 217101  | 应交税金 - 增值税            |     | 17  |     | 01 | |
         )",
         {{"S2", "00001"}}, "销项税额"},
        {"XTD with cost, the reverse of the slip", "XTD",
         [](RulesTest &t) {
             // Revenue and tax move to the debit side, and the 117 is credited to the payable 2121
             // rather than taken off the receivable 1131. The cost pair swaps sides too, putting
             // 60 back into stock.
             t.header("XTD", "T1", {{"ZJE", 100}, {"ZSE", 17}, {"YJS", 117}, {"XJS", 0}, {"TJE", 0}, {"ZCB", 60}});
         },
         R"(
         00001-1 | 记帐 | 1 | 摘要 | 5101 | 510101  |          | 510101   | 主营业务收入 - 商品销售收入  | 100 |     |     | 01 | |
         00001-1 | 记帐 | 2 | 摘要 | 2171 | 217101  | 21710102 | 21710102 | 应交税金 - 增值税 - 销项税额 | 17  |     |     | 01 | |
         00001-1 | 记帐 | 3 | 摘要 | 2121 | 2121G01 |          | 2121G01  | 应付账款 - 康宁医药(G01)     |     | 117 | G01 | 01 | |
         00001-2 | 记帐 | 1 | 摘要 | 1243 | 124301  |          | 124301   | 库存商品 - 总部(01)          | 60  |     |     | 01 | |
         00001-2 | 记帐 | 2 | 摘要 | 5401 |         |          | 5401     | 主营业务成本                 |     | 60  |     | 01 | |
         )",
         {{"T1", "00001"}}},
        {"RKD partly paid, with a reduction", "RKD",
         [](RulesTest &t) {
             // The payable is what is left after payment, 115 - 50 = 65. The reduction gets its
             // own line, so the credits 65 + 50 + 2 equal the debits 100 + 17.
             t.header("RKD", "R1", {{"ZJE", 100}, {"ZSE", 17}, {"YJS", 115}, {"XJS", 50}, {"TJE", 2}});
             t.settled("RKD", "R1", 1, 50, true);
         },
         R"(
         00001 | 记帐 | 1 | 摘要 | 1243 | 124301  |          | 124301   | 库存商品 - 总部(01)          | 100 |    |     | 01 | |
         00001 | 记帐 | 2 | 摘要 | 2171 | 217101  | 21710101 | 21710101 | 应交税金 - 增值税 - 进项税额 | 17  |    |     | 01 | |
         00001 | 记帐 | 3 | 摘要 | 2121 | 2121G01 |          | 2121G01  | 应付账款 - 康宁医药(G01)     |     | 65 | G01 | 01 | |
         00001 | 记帐 | 4 | 摘要 | 1002 | 100201  |          | 100201   | 银行存款 - 工行              |     | 50 |     | 01 | |
         00001 | 记帐 | 5 | 摘要 | 5503 | 550301  |          | 550301   | 财务费用 - 现金折扣          |     | 2  |     | 01 | |
         )",
         {{"R1", "00001"}}},
        {"THD debits the receivable", "THD",
         [](RulesTest &t) {
             // Of the 117 due, 17 came back in cash and 117 - 17 = 100 stays open. That rest is a
             // debit on the receivable 1131, not on the payable that RKD credits.
             t.header("THD", "H1", {{"ZJE", 100}, {"ZSE", 17}, {"YJS", 117}, {"XJS", 17}, {"TJE", 0}});
             t.settled("THD", "H1", 1, 17);
         },
         R"(
         00001 | 记帐 | 1 | 摘要 | 1131 | 1131G01 |          | 1131G01  | 应收账款 - 康宁医药(G01)     | 100 |     | G01 | 01 | |
         00001 | 记帐 | 2 | 摘要 | 1001 |         |          | 1001     | 现金                         | 17  |     |     | 01 | |
         00001 | 记帐 | 3 | 摘要 | 1243 | 124301  |          | 124301   | 库存商品 - 总部(01)          |     | 100 |     | 01 | |
         00001 | 记帐 | 4 | 摘要 | 2171 | 217101  | 21710101 | 21710101 | 应交税金 - 增值税 - 进项税额 |     | 17  |     | 01 | |
         )",
         {{"H1", "00001"}}},
        {"DHD with nothing prepaid still gets its line of 0", "DHD",
         [](RulesTest &t) { t.header("DHD", "O1", {{"YJS", 0}}); },
         R"(
         00001 | 收 | 1 | 摘要 | 1151 | 1151G01 |  | 1151G01 | 预付账款 - 康宁医药(G01) | 0 |  | G01 | 01 | |
         )",
         {{"O1", "00001"}}},
        {"XDD", "XDD",
         [](RulesTest &t) {
             // The header gives the credit to the advance account 2131 with the partner's code
             // appended, and the settlement row below gives the cash debit.
             t.header("XDD", "X1", {{"YJS", 30}});
             t.settled("XDD", "X1", 1, 30);
         },
         R"(
         00001 | 收 | 1 | 摘要 | 1001 |         |  | 1001    | 现金                     | 30 |    |     | 01 | |
         00001 | 收 | 2 | 摘要 | 2131 | 2131G01 |  | 2131G01 | 预收账款 - 康宁医药(G01) |    | 30 | G01 | 01 | |
         )",
         {{"X1", "00001"}}},
        {"WXD with a cost: a pair sharing the number, no tax", "WXD",
         [](RulesTest &t) {
             // The header sets no ZSE and the voucher has no tax line, so 100 stands against 100.
             // The cost of 70 follows as voucher -2, in the same way as for XSD.
             t.header("WXD", "W1", {{"YJS", 100}, {"XJS", 0}, {"TJE", 0}, {"ZJE", 100}, {"ZCB", 70}}, t.at(21, 23));
         },
         R"(
         00001-1 | 记帐 | 1 | 摘要 | 1131 | 1131G01 |  | 1131G01 | 应收账款 - 康宁医药(G01)    | 100 |     | G01 | 01 | |
         00001-1 | 记帐 | 2 | 摘要 | 5101 | 510101  |  | 510101  | 主营业务收入 - 商品销售收入 |     | 100 |     | 01 | |
         00001-2 | 记帐 | 1 | 摘要 | 5401 |         |  | 5401    | 主营业务成本                | 70  |     |     | 01 | |
         00001-2 | 记帐 | 2 | 摘要 | 1243 | 124301  |  | 124301  | 库存商品 - 总部(01)         |     | 70  |     | 01 | |
         )",
         {{"W1", "00001"}}},
        {"LYD of 0 is a header alone; its warehouse line reads no department", "LYD",
         [](RulesTest &t) {
             // An amount of 0 still uses up number 00001 and writes a voucher header without
             // lines, so the next document gets 00002. The LLD case differs: there 0 writes both
             // of its lines.
             t.header("LYD", "L1", {{"ZJE", 0}});
             // The stock account is built from the warehouse code, 1243 + 0101, and the code
             // itself appears in the last column while the department stays empty.
             t.header("LYD", "L2", {{"ZJE", 40}});
         },
         R"(
         00001 | 记帐 |   |      |      |          |  |          |                       |    |    |  |  |  |
         00002 | 记帐 | 1 | 摘要 | 5401 |          |  | 5401     | 主营业务成本          | 40 |    |  |  |  |
         00002 | 记帐 | 2 | 摘要 | 1243 | 12430101 |  | 12430101 | 库存商品 - 主仓库(0101) |    | 40 |  |  |  | 0101
         )",
         {{"L1", "00001"}, {"L2", "00002"}}},
        {"TKD mirrors LYD", "TKD", [](RulesTest &t) { t.header("TKD", "K1", {{"ZJE", 40}}); },
         R"(
         00001 | 记帐 | 1 | 摘要 | 1243 | 12430101 |  | 12430101 | 库存商品 - 主仓库(0101) | 40 |    |  |  |  | 0101
         00001 | 记帐 | 2 | 摘要 | 5401 |          |  | 5401     | 主营业务成本          |    | 40 |  |  |  |
         )",
         {{"K1", "00001"}}},
        {"LLD of 0 writes both lines", "LLD", [](RulesTest &t) { t.header("LLD", "M1", {{"ZJE", 0}}); },
         R"(
         00001 | 记帐 | 1 | 摘要 | 4101 |  |  | 4101 | 生产成本 | 0 |   |  | 01 |  |
         00001 | 记帐 | 2 | 摘要 | 1211 |  |  | 1211 | 原材料   |   | 0 |  | 01 |  |
         )",
         {{"M1", "00001"}}},
        {"DBD 1000 at a cost of 800, one unconfirmed, one all 0", "DBD",
         [](RulesTest &t) {
             // The two departments of the transfer: DRBMBM 02 takes the debit and DCBMBM 01 takes
             // the credits. The map is copied for each document, so changes for one do not reach
             // another.
             const QVariantMap sides{{"DRBMBM", "02"}, {"DRBMMC", "二店"}, {"DCBMBM", "01"}, {"DCBMMC", "总部"}};
             QVariantMap received = sides;
             // Department 02 receives stock at 1000, while 01 gives it up at its cost of 800. The
             // difference ZCE of 200 is credited to revenue 510102, so 800 + 200 balances 1000.
             received.insert({{"ZJE", 1000}, {"ZCB", 800}, {"ZCE", 200}, {"QR", "T"}});
             t.header("DBD", "B1", received);
             QVariantMap unconfirmed = received;
             // Replaces the copied "T". The document is passed over without a number and is not
             // reported as pending, so B3 takes 00002 and no gap is left.
             unconfirmed.insert("QR", "F");
             t.header("DBD", "B2", unconfirmed);
             QVariantMap nothing = sides;
             // Confirmed but with three zero amounts: it gets a number and a bare voucher header,
             // with none of the three lines.
             nothing.insert({{"ZJE", 0}, {"ZCB", 0}, {"ZCE", 0}, {"QR", "T"}});
             t.header("DBD", "B3", nothing);
         },
         R"(
         00001 | 记帐 | 1 | 摘要 | 1243 | 124302 |  | 124302 | 库存商品 - 二店(02)         | 1000 |     |  | 02 |  |
         00001 | 记帐 | 2 | 摘要 | 1243 | 124301 |  | 124301 | 库存商品 - 总部(01)         |      | 800 |  | 01 |  |
         00001 | 记帐 | 3 | 摘要 | 5101 | 510102 |  | 510102 | 主营业务收入 - 商品调拨收入 |      | 200 |  | 01 |  |
         00002 | 记帐 |   |      |      |        |  |        |                             |      |     |  |    |  |
         )",
         {{"B1", "00001"}, {"B2", ""}, {"B3", "00002"}}},
        {"BSD", "BSD", [](RulesTest &t) { t.header("BSD", "S1", {{"ZJE", 30}}); },
         R"(
         00001 | 记帐 | 1 | 摘要 | 1911 | 191101 |  | 191101 | 待处理财产损溢 - 待处理流动资产损溢 | 30 |    |  | 01 |  |
         00001 | 记帐 | 2 | 摘要 | 1243 | 124301 |  | 124301 | 库存商品 - 总部(01)                  |    | 30 |  | 01 |  |
         )",
         {{"S1", "00001"}}},
        {"BYD", "BYD", [](RulesTest &t) { t.header("BYD", "Y1", {{"ZJE", 30}}); },
         R"(
         00001 | 记帐 | 1 | 摘要 | 1243 | 124301 |  | 124301 | 库存商品 - 总部(01)                  | 30 |    |  | 01 |  |
         00001 | 记帐 | 2 | 摘要 | 1911 | 191101 |  | 191101 | 待处理财产损溢 - 待处理流动资产损溢 |    | 30 |  | 01 |  |
         )",
         {{"Y1", "00001"}}},
        {"PDD surplus, shortage and nothing", "PDD",
         [](RulesTest &t) {
             t.header("PDD", "P1", {{"ZJE", 20}}, t.at(20));
             // A shortage keeps the line order but swaps the sides and drops the sign: -50 becomes
             // a credit of 50 on stock and a debit of 50 on 191101. TZD behaves differently and
             // leaves -12 as a negative amount on its usual side.
             t.header("PDD", "P2", {{"ZJE", -50}});
             // Zero is treated like a shortage, not a surplus: the 0 on stock stands in the credit
             // column, and both lines are written.
             t.header("PDD", "P3", {{"ZJE", 0}});
         },
         R"(
         00001 | 记帐 | 1 | 摘要 | 1243 | 124301 |  | 124301 | 库存商品 - 总部(01)                  | 20 |    |  | 01 |  |
         00001 | 记帐 | 2 | 摘要 | 1911 | 191101 |  | 191101 | 待处理财产损溢 - 待处理流动资产损溢 |    | 20 |  | 01 |  |
         00002 | 记帐 | 1 | 摘要 | 1243 | 124301 |  | 124301 | 库存商品 - 总部(01)                  |    | 50 |  | 01 |  |
         00002 | 记帐 | 2 | 摘要 | 1911 | 191101 |  | 191101 | 待处理财产损溢 - 待处理流动资产损溢 | 50 |    |  | 01 |  |
         00003 | 记帐 | 1 | 摘要 | 1243 | 124301 |  | 124301 | 库存商品 - 总部(01)                  |    | 0  |  | 01 |  |
         00003 | 记帐 | 2 | 摘要 | 1911 | 191101 |  | 191101 | 待处理财产损溢 - 待处理流动资产损溢 | 0  |    |  | 01 |  |
         )",
         {{"P1", "00001"}, {"P2", "00002"}, {"P3", "00003"}}},
        {"TZD keeps a negative amount on its side", "TZD", [](RulesTest &t) { t.header("TZD", "Z1", {{"ZJE", -12}}); },
         R"(
         00001 | 记帐 | 1 | 摘要 | 5401 |        |  | 5401   | 主营业务成本        | -12 |     |  | 01 |  |
         00001 | 记帐 | 2 | 摘要 | 1243 | 124301 |  | 124301 | 库存商品 - 总部(01) |     | -12 |  | 01 |  |
         )",
         {{"Z1", "00001"}}},
        {"ASS numbers its credit 1 and its debit 2", "ASS", [](RulesTest &t) { t.header("ASS", "A1", {{"FY", 15}}); },
         R"(
         00001 | 记帐 | 1 | 摘要 | 2181 | 218101 |  | 218101 | 其它应付款－组装费用 |    | 15 |  | 01 |  |
         00001 | 记帐 | 2 | 摘要 | 1243 | 124301 |  | 124301 | 库存商品 - 总部(01)  | 15 |    |  | 01 |  |
         )",
         {{"A1", "00001"}}},
        {"SKD: an advance, a refund of an advance paid, a receipt with a reduction", "SKD",
         [](RulesTest &t) {
             // With BJ set to T the whole ZJE of 100 is credited to the advance account 2131; the
             // YSE of 30 has no effect on the voucher.
             t.header("SKD", "K1", {{"BJ", "T"}, {"ZJE", 100}, {"YSE", 30}, {"YFE", 0}, {"TJE", 0}});
             t.settled("SKD", "K1", 1, 100);
             // With BJ at F and the amount in YFE, the receipt gives back an advance paid earlier,
             // so the credit goes to 1151 instead of 2131.
             t.header("SKD", "K2", {{"BJ", "F"}, {"ZJE", 20}, {"YSE", 0}, {"YFE", 20}, {"TJE", 0}});
             t.settled("SKD", "K2", 1, 20);
             // The receivable falls by the full YSE of 100, made up of the 95 received in the bank
             // and the reduction of 5, which has its own debit line.
             t.header("SKD", "K3", {{"BJ", "F"}, {"ZJE", 95}, {"YSE", 100}, {"YFE", 0}, {"TJE", 5}});
             t.settled("SKD", "K3", 1, 95, true);
         },
         R"(
         00001 | 收 | 1 | 摘要 | 1001 |         |  | 1001    | 现金                     | 100 |     |     | 01 | |
         00001 | 收 | 2 | 摘要 | 2131 | 2131G01 |  | 2131G01 | 预收账款 - 康宁医药(G01) |     | 100 | G01 | 01 | |
         00002 | 收 | 1 | 摘要 | 1001 |         |  | 1001    | 现金                     | 20  |     |     | 01 | |
         00002 | 收 | 2 | 摘要 | 1151 | 1151G01 |  | 1151G01 | 预付账款 - 康宁医药(G01) |     | 20  | G01 | 01 | |
         00003 | 收 | 1 | 摘要 | 1002 | 100201  |  | 100201  | 银行存款 - 工行          | 95  |     |     | 01 | |
         00003 | 收 | 2 | 摘要 | 5503 | 550301  |  | 550301  | 财务费用 - 现金折扣      | 5   |     |     | 01 | |
         00003 | 收 | 3 | 摘要 | 1131 | 1131G01 |  | 1131G01 | 应收账款 - 康宁医药(G01) |     | 100 | G01 | 01 | |
         )",
         {{"K1", "00001"}, {"K2", "00002"}, {"K3", "00003"}}},
        {"FKD refunding an advance received", "FKD",
         [](RulesTest &t) {
             // The mirror of K2 above: a payment with BJ at F and the amount in YSE returns an
             // advance received, so 2131 is debited and cash credited.
             t.header("FKD", "F1", {{"BJ", "F"}, {"ZJE", 30}, {"YSE", 30}, {"YFE", 0}, {"TJE", 0}});
             t.settled("FKD", "F1", 1, 30);
         },
         R"(
         00001 | 付 | 1 | 摘要 | 2131 | 2131G01 |  | 2131G01 | 预收账款 - 康宁医药(G01) | 30 |    | G01 | 01 | |
         00001 | 付 | 2 | 摘要 | 1001 |         |  | 1001    | 现金                     |    | 30 |     | 01 | |
         )",
         {{"F1", "00001"}}},
        {"HXD of each posting kind, 3 never taken", "HXD",
         [](RulesTest &t) {
             // LX chooses the pair of accounts. Type 0 sets an advance received against the
             // receivable: debit 2131, credit 1131.
             t.header("HXD", "X0", {{"LX", "0"}, {"ZJE", 100}});
             t.header("HXD", "X1", {{"LX", "1"}, {"ZJE", 200}});
             t.header("HXD", "X2", {{"LX", "2"}, {"ZJE", 500}});
             // This type matches no rule: the document keeps an empty PZH, and the run must
             // neither fail nor list it as pending.
             t.header("HXD", "X3", {{"LX", "3"}, {"ZJE", 700}});
         },
         R"(
         00001 | 转 | 1 | 摘要 | 2131 | 2131G01 |  | 2131G01 | 预收账款 - 康宁医药(G01) | 100 |     | G01 | 01 | |
         00001 | 转 | 2 | 摘要 | 1131 | 1131G01 |  | 1131G01 | 应收账款 - 康宁医药(G01) |     | 100 | G01 | 01 | |
         00002 | 转 | 1 | 摘要 | 1151 | 1151G01 |  | 1151G01 | 预付账款 - 康宁医药(G01) |     | 200 | G01 | 01 | |
         00002 | 转 | 2 | 摘要 | 2121 | 2121G01 |  | 2121G01 | 应付账款 - 康宁医药(G01) | 200 |     | G01 | 01 | |
         00003 | 转 | 1 | 摘要 | 1131 | 1131G01 |  | 1131G01 | 应收账款 - 康宁医药(G01) |     | 500 | G01 | 01 | |
         00003 | 转 | 2 | 摘要 | 2121 | 2121G01 |  | 2121G01 | 应付账款 - 康宁医药(G01) | 500 |     | G01 | 01 | |
         )",
         {{"X0", "00001"}, {"X1", "00002"}, {"X2", "00003"}, {"X3", ""}}},
        {"CZD of 100 with a bonus of 10", "CZD",
         [](RulesTest &t) {
             // The cash of 100 and the bonus of 10 are two debits against one credit for HJ, 110.
             // The account code 2131H001 joins the advance account with the code in DWBM.
             t.header("CZD", "C1", {{"DWBM", "H001"}, {"DWMC", "张三"}, {"ZS", 10}, {"HJ", 110}});
             t.settled("CZD", "C1", 1, 100);
         },
         R"(
         00001 | 收 | 1 | 摘要 | 1001 |          |  | 1001     | 现金                  | 100 |     |      | 01 | |
         00001 | 收 | 2 | 摘要 | 5503 | 550301   |  | 550301   | 财务费用 - 现金折扣   | 10  |     |      | 01 | |
         00001 | 收 | 3 | 摘要 | 2131 | 2131H001 |  | 2131H001 | 预收账款 - 张三(H001) |     | 110 | H001 | 01 | |
         )",
         {{"C1", "00001"}}},
        {"SRD settled at once; one on credit whose settlement rows are not read", "SRD",
         [](RulesTest &t) {
             t.header("SRD", "I1", {{"ZJE", 100}, {"XJS", 100}});
             t.settled("SRD", "I1", 1, 100);
             // The credits come from the document's own lines, each with its own account. 530101
             // fills the first two levels, 5301 and 530101, while the plain 5301 of the next line
             // leaves the second level empty.
             t.accountLine("SRD", "I1", 1, "JE", 60, "530101", "营业外收入 - 租金");
             t.accountLine("SRD", "I1", 2, "JE", 40, "5301", "营业外收入");
             t.header("SRD", "I2", {{"ZJE", 100}, {"XJS", 0}});
             // XJS of I2 is 0, so this row must not become a cash line; the 100 goes to the
             // receivable instead.
             t.settled("SRD", "I2", 1, 100);
             t.accountLine("SRD", "I2", 1, "JE", 100, "5301", "营业外收入");
         },
         R"(
         00001 | 收 | 1 | 摘要 | 1001 |         |  | 1001    | 现金                     | 100 |     |     | 01 | |
         00001 | 收 | 2 | 摘要 | 5301 | 530101  |  | 530101  | 营业外收入 - 租金        |     | 60  |     | 01 | |
         00001 | 收 | 3 | 摘要 | 5301 |         |  | 5301    | 营业外收入               |     | 40  |     | 01 | |
         00002 | 收 | 1 | 摘要 | 1131 | 1131G01 |  | 1131G01 | 应收账款 - 康宁医药(G01) | 100 |     | G01 | 01 | |
         00002 | 收 | 2 | 摘要 | 5301 |         |  | 5301    | 营业外收入               |     | 100 |     | 01 | |
         )",
         {{"I1", "00001"}, {"I2", "00002"}}},
        {"ZCD partly paid", "ZCD",
         [](RulesTest &t) {
             // The unpaid part is 80 - 30 = 50 on the payable 2121, placed before the cash line of
             // 30.
             t.header("ZCD", "E1", {{"ZJE", 80}, {"XJS", 30}});
             t.settled("ZCD", "E1", 1, 30);
             t.accountLine("ZCD", "E1", 1, "JE", 80, "550201", "管理费用 - 办公费");
         },
         R"(
         00001 | 付 | 1 | 摘要 | 5502 | 550201  |  | 550201  | 管理费用 - 办公费        | 80 |    |     | 01 | |
         00001 | 付 | 2 | 摘要 | 2121 | 2121G01 |  | 2121G01 | 应付账款 - 康宁医药(G01) |    | 50 | G01 | 01 | |
         00001 | 付 | 3 | 摘要 | 1001 |         |  | 1001    | 现金                     |    | 30 |     | 01 | |
         )",
         {{"E1", "00001"}}},
        {"ZZD from cash into the bank", "ZZD",
         [](RulesTest &t) {
             // Both sides come from the header: the ZR_ columns give the debit and the ZC_ columns
             // the credit. ZC_KM2BM is left out because 1001 has a single level, so that column
             // stays empty in the voucher.
             t.header("ZZD", "Z1",
                      {{"JE", 500}, {"ZR_KM1BM", "1002"}, {"ZR_KM2BM", "100201"}, {"ZR_KMBM", "100201"},
                       {"ZR_KMQC", "银行存款 - 工行"}, {"ZC_KM1BM", "1001"}, {"ZC_KMBM", "1001"}, {"ZC_KMQC", "现金"}});
         },
         R"(
         00001 | 转 | 1 | 摘要 | 1002 | 100201 |  | 100201 | 银行存款 - 工行 | 500 |     |  | 01 | |
         00001 | 转 | 2 | 摘要 | 1001 |        |  | 1001   | 现金            |     | 500 |  | 01 | |
         )",
         {{"Z1", "00001"}}},
        {"FSD", "FSD",
         [](RulesTest &t) {
             // The header has no total, so the amounts must come from the rows below: 120 in the
             // DTX column for the debit and 120 from the settlement row for the credit.
             t.header("FSD", "P1", {});
             t.accountLine("FSD", "P1", 1, "DTX", 120, "1006", "待摊费用");
             t.settled("FSD", "P1", 1, 120, true);
         },
         R"(
         00001 | 付 | 1 | 摘要 | 1006 |        |  | 1006   | 待摊费用        | 120 |     |  | 01 | |
         00001 | 付 | 2 | 摘要 | 1002 | 100201 |  | 100201 | 银行存款 - 工行 |     | 120 |  | 01 | |
         )",
         {{"P1", "00001"}}},
        {"TXD with two lines", "TXD",
         [](RulesTest &t) {
             // The debit takes its amount and account from the header, while each line credits its
             // own XTX. The two lines must add up to the header: 20 + 30 = 50.
             t.header("TXD", "A1", {{"ZJE", 50}, {"KM1BM", "5502"}, {"KM2BM", "550202"}, {"KMBM", "550202"},
                                    {"KMQC", "管理费用 - 房租"}});
             t.accountLine("TXD", "A1", 1, "XTX", 20, "1006", "待摊费用");
             t.accountLine("TXD", "A1", 2, "XTX", 30, "100601", "待摊费用 - 保险");
         },
         R"(
         00001 | 记帐 | 1 | 摘要 | 5502 | 550202 |  | 550202 | 管理费用 - 房租 | 50 |    |  | 01 | |
         00001 | 记帐 | 2 | 摘要 | 1006 |        |  | 1006   | 待摊费用        |    | 20 |  | 01 | |
         00001 | 记帐 | 3 | 摘要 | 1006 | 100601 |  | 100601 | 待摊费用 - 保险 |    | 30 |  | 01 | |
         )",
         {{"A1", "00001"}}},
        {"GBD credits each department of its lines", "GBD",
         [](RulesTest &t) {
             t.header("GBD", "G1", {{"ZJE", 100}, {"XJS", 0}});
             t.insert(QStringLiteral("GBD_MX"), {{"ID", "G1"}, {"XH", 1}, {"BMBM", "01"}, {"BMMC", "总部"}, {"JE", 40}});
             t.insert(QStringLiteral("GBD_MX"), {{"ID", "G1"}, {"XH", 2}, {"BMBM", "02"}, {"BMMC", "二店"}, {"JE", 40}});
             // Department 01 comes back after 02, which shows that lines are summed by department
             // and not just when adjacent: 01 gets 40 + 20 = 60, 02 gets 40, and together they
             // match the debit of 100.
             t.insert(QStringLiteral("GBD_MX"), {{"ID", "G1"}, {"XH", 3}, {"BMBM", "01"}, {"BMMC", "总部"}, {"JE", 20}});
         },
         R"(
         00001 | 收 | 1 | 摘要 | 1131 | 1131G01 |  | 1131G01 | 应收账款 - 康宁医药(G01) | 100 |    | G01 | 01 | |
         00001 | 收 | 2 | 摘要 | 1243 | 124301  |  | 124301  | 库存商品 - 总部(01)      |     | 60 |     | 01 | |
         00001 | 收 | 3 | 摘要 | 1243 | 124302  |  | 124302  | 库存商品 - 二店(02)      |     | 40 |     | 02 | |
         )",
         {{"G1", "00001"}}},
        {"GFD settled in full", "GFD",
         [](RulesTest &t) {
             // Settled in full, 50 of 50, so there is no receivable line and the cash debit stands
             // directly against revenue.
             t.header("GFD", "G1", {{"ZJE", 50}, {"XJS", 50}});
             t.settled("GFD", "G1", 1, 50);
         },
         R"(
         00001 | 收 | 1 | 摘要 | 1001 |        |  | 1001   | 现金                        | 50 |    |  | 01 | |
         00001 | 收 | 2 | 摘要 | 5101 | 510101 |  | 510101 | 主营业务收入 - 商品销售收入 |    | 50 |  | 01 | |
         )",
         {{"G1", "00001"}}},
        {"KBD writes its revenue line first, even of 0", "KBD", [](RulesTest &t) { t.header("KBD", "K1", {{"ZJE", 0}, {"XJS", 0}}); },
         R"(
         00001 | 付 | 1 | 摘要 | 5101 | 510101 |  | 510101 | 主营业务收入 - 商品销售收入 | 0 |  |  | 01 | |
         )",
         {{"K1", "00001"}}},
        {"KFD partly settled", "KFD",
         [](RulesTest &t) {
             // The open part, 70 - 20 = 50, is credited to the receivable and stands before the
             // cash line. In the KBD case above both amounts are 0, and just the revenue line
             // remains.
             t.header("KFD", "K1", {{"ZJE", 70}, {"XJS", 20}});
             t.settled("KFD", "K1", 1, 20);
         },
         R"(
         00001 | 付 | 1 | 摘要 | 5101 | 510101  |  | 510101  | 主营业务收入 - 商品销售收入 | 70 |    |     | 01 | |
         00001 | 付 | 2 | 摘要 | 1131 | 1131G01 |  | 1131G01 | 应收账款 - 康宁医药(G01)    |    | 50 | G01 | 01 | |
         00001 | 付 | 3 | 摘要 | 1001 |         |  | 1001    | 现金                        |    | 20 |     | 01 | |
         )",
         {{"K1", "00001"}}},
    };

    // A set, because a kind may have several cases, as XSD has two.
    QSet<QString> kinds;
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        kinds.insert(QString::fromLatin1(c.kind));
        // The lines go before their headers. Leftover vouchers would also show up in the next
        // comparison, which covers the whole table.
        main().execute(QStringLiteral("delete from JZPZ_MX"));
        main().execute(QStringLiteral("delete from JZPZ_ZB"));
        // Done anew for each case, because an earlier case may have removed a mapping.
        mapAccounts();
        if (c.unmapped)
            unmap(QString::fromUtf8(c.unmapped));
        c.documents(*this);
        const KindOutcome out = run(QString::fromLatin1(c.kind));
        // These are EXPECT checks on purpose of the loop: after a mismatch the cleanup below still
        // runs and the remaining cases are tested from a clean start.
        EXPECT_EQ(out.failure, QString());
        EXPECT_TRUE(out.pending.isEmpty()) << PendingMessage(out.pending).toStdString();
        EXPECT_TRUE(vouchersAre(QString::fromUtf8(c.vouchers)));
        for (const auto &[id, number] : c.numbers) {
            const QString stored = voucherOf(QString::fromLatin1(c.kind), QString::fromLatin1(id));
            // The stored number has 16 characters, and the first 11 are date and other leading
            // digits: "2612210000900001" gives "00001". A document that was not taken has no
            // number and compares as empty.
            EXPECT_EQ(stored.isEmpty() ? QString() : stored.mid(11), QString::fromLatin1(number)) << id;
        }
        // Every document of the case is a fresh kind table again for the next one of its kind.
        for (const char *suffix : {"_ZB", "_JS", "_MX"}) {
            const QString table = QString::fromLatin1(c.kind) + QString::fromLatin1(suffix);
            // Not each kind has all three tables, so the catalog is asked first; deleting from a
            // table that does not exist would fail.
            if (schema::catalog().find(table))
                main().execute(QStringLiteral("delete from %1").arg(table));
        }
    }
    // Fails when a kind is added to KindRules() without a case here. It compares counts, not
    // names.
    EXPECT_EQ(kinds.size(), KindRules().size());
}

TEST_P(RulesTest, TheVoucherHeaderNamesItsSourceAndIsAuditedByTheOperator)
{
    // The cost of 60 is there to get two vouchers from one document, so the suffixes can be seen
    // beside the shared number.
    header("XSD", "S1", {{"ZJE", 100}, {"ZSE", 0}, {"YJS", 100}, {"XJS", 0}, {"TJE", 0}, {"ZCB", 60}});
    ASSERT_EQ(run(QStringLiteral("XSD")).vouchers, 2);
    // ID carries the suffix -1 or -2, while PZH holds the bare number on both rows, which ties the
    // pair together. ZDR and SHR name the same operator and SH is already T, so a generated
    // voucher needs no separate audit. SSNY stays empty.
    EXPECT_TRUE(lumora::testing::RowsMatch(
        main(), QStringLiteral("select ID,RQ,PZZ,FJS,ZDR,SHR,SH,DJLX,DJMC,DJID,PZH,SSNY from JZPZ_ZB order by ID"), {},
        QStringLiteral(R"(
        ID                 | RQ         | PZZ  | FJS | ZDR    | SHR    | SH | DJLX | DJMC       | DJID | PZH              | SSNY
        2612210000900001-1 | 2026-12-21 | 记帐 | 1   | 管理员 | 管理员 | T  | XSD  | 销售出库单 | S1   | 2612210000900001 |
        2612210000900001-2 | 2026-12-21 | 记帐 | 1   | 管理员 | 管理员 | T  | XSD  | 销售出库单 | S1   | 2612210000900001 |
        )")));
}

LUMORA_INSTANTIATE_ENGINES(RulesTest);

} // namespace
} // namespace lumora::accounting
