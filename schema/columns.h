#pragma once

#include "schema/table.h"

#include <QList>
#include <QString>

// Column groups that tables of several subsystems repeat, so that a group's names, widths, types
// and captions are written once. Each group returns its columns in the order tables list them;
// a table appends the groups it has and declares its own columns between them.
namespace lumora::schema {

// ---- Figures

// A quantity, price or amount of a document or a stock row: numeric(18,4), wide enough for any
// configured number of decimals; a value is rounded to those decimals before it is stored.
Column figure(const QString &name, const QString &label);
// An amount of the money documents (receipts, payments, write-offs): numeric(12,2).
Column money(const QString &name, const QString &label);

// The eight sale-price columns and their captions, in the order every price list uses.
extern const char *const kSalePrices[8];
extern const char *const kSalePriceNames[8];

// The eight sale-price columns (PFJ, LSJ, HYJ, P1..P5), with a name suffix on each column and
// on its description.
QList<Column> salePriceColumns(int precision, int scale, const QString &suffix = {},
                               const QString &nameSuffix = {});

// ---- Document headers

// ID, the document number and key.
Column documentId(int width);
// RQ, the document date.
Column documentDate();
// DWBM/DWMC, the partner (supplier, customer or either), captioned by the kind.
QList<Column> partnerColumns(const QString &codeLabel, const QString &nameLabel);
// BMBM/BMMC, the department; a two-sided document prefixes both ("DC" sends, "DR" receives).
QList<Column> departmentColumns();
QList<Column> departmentColumns(const QString &prefix, const QString &codeLabel, const QString &nameLabel);
// CKBM/CKMC, the warehouse, prefixed as the department is.
QList<Column> warehouseColumns();
QList<Column> warehouseColumns(const QString &prefix, const QString &codeLabel, const QString &nameLabel);
// JBRBM/JBRMC, the employee responsible, captioned by the role ("入库人", "业务员", ...).
QList<Column> personColumns(const QString &role);
// JSFSBM/JSFSMC, the settlement method of the header.
QList<Column> settlementMethodColumns();
// ZDR/SHR, the maker's and the last auditor's names.
QList<Column> makerAndAuditor();
// SH, "T" once audited.
Column auditFlag();
// PZH, the accounting voucher number written by voucher generation.
Column voucherNumber();
// <table>_PZH on (PZH, RQ): voucher generation finds a kind's pending documents and its undo the
// documents of one voucher number.
Index voucherNumberIndex(const QString &table);
// ZY, the summary taken from the first line.
Column summary();
// BZ, the remark of a header (250) or of a line (narrower).
Column remark(int width = 250);
// ZSL/ZJS/ZSS, the totals of the lines' quantity, whole packs and loose units.
QList<Column> quantityTotals();
// ZJE/ZSE/ZHJ, the totals of the lines' amount, tax and amount with tax.
QList<Column> amountTotals();
// quantityTotals() followed by amountTotals().
QList<Column> headerTotals();
// TJE/YJS, the reduction and the amount due ("应付", "应收").
QList<Column> dueAmounts(const QString &dueLabel);
// XJS/EJS/WJS, paid at entry ("本次现付", "本次现收"), settled so far and not yet settled.
QList<Column> settledAmounts(const QString &paidLabel);

// ---- Document lines

// ID/XH/NB: the document number, the line key and the display order.
QList<Column> lineKey(int idWidth = 16);
// YPBM, YPTM, YPMC, YPGG, JXMC, CDMC, SCCJ: the drug as the line copies it.
QList<Column> drugDescriptionColumns();
// drugDescriptionColumns() followed by PZWH, the approval number.
QList<Column> lineDrugColumns();
// SCPH/SCRQ/YXQX/YXQZ: batch, production date, shelf life in days, expiry date.
QList<Column> batchColumns();
// JLDW/MJSL: the unit and the units per whole pack.
QList<Column> packUnitColumns();
// SL/JS/SS: the quantity in units, whole packs and loose units.
QList<Column> packQuantities();
// YJ/YJ_HS/ZK/DJ/DJ_HS: list price without and with tax, discount percent, unit price without
// and with tax.
QList<Column> linePrices();
// JE/RT/SE/HJ: amount, tax rate percent, tax and amount with tax.
QList<Column> lineAmounts();
// packQuantities(), linePrices() and lineAmounts(), in that order.
QList<Column> lineFigures();
// PFJ/LSJ/HYJ: the drug's wholesale, retail and member prices at entry.
QList<Column> lineSalePrices();
// CKBM/CKMC/HWBH: warehouse and shelf location of the line.
QList<Column> lineStorageColumns();
// FHRQ/BZQK/ZLZK/FHJL/FHR2: the second person's check of an outgoing line.
QList<Column> reviewColumns();

// ---- Settlement rows (the _JS tables: one row per settlement method a document used)

// BM/MC and KM1BM/KM2BM/KM3BM/KMBM/KMQC: the method and its accounts, copied from BM_JSFS.
QList<Column> settlementMethodAccounts();
// ID/XH, settlementMethodAccounts(), JSJE (the amount settled by the method) and PH (the bill
// or cheque number).
QList<Column> settlementRows();

// ---- Coded tables

// BM/MC: the code (key) and the name.
QList<Column> codeColumns(int codeWidth, int nameWidth);
// codeColumns() followed by FL, the parent code, and CC, the level in the tree.
QList<Column> codeTreeColumns(int codeWidth, int nameWidth);
// JP, the pinyin initials of the name.
Column pinyinInitials(int width);
// QY_FLAG, "T" while the row is in use.
Column enabledFlag();

} // namespace lumora::schema
