/*
 * Tests DatasetModel as a Qt table model over a Dataset, first on three rows held without a
 * connection and then on a real database table. ModelFixture connects the model and a strict model
 * tester before the dataset is created, so the opening and the first insertions are already
 * checked. The tests act on one side, the model or the dataset, and check that the other side
 * followed. Dataset record numbers count from 1 and model rows from 0, so record 2 is row 1.
 */
#include "platform/db/dataset_model.h"
#include "testing/database.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace lumora;
using db::Dataset;
using db::DatasetModel;
using db::FieldType;
using lumora::testing::EngineTest;

namespace {

// Quantity and date come as QVariant so that an empty one can leave the field null, as row C does.
void addRow(Dataset &ds, const QString &bm, const QVariant &sl, const QVariant &rq)
{
    ds.Append();
    ds.FieldByName(QStringLiteral("BM")).SetAsString(bm);
    ds.FieldByName(QStringLiteral("SL")).SetValue(sl);
    ds.FieldByName(QStringLiteral("RQ")).SetValue(rq);
    ds.Post();
}

class ModelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.AddField(QStringLiteral("BM"), FieldType::String, 10);
        ds.AddField(QStringLiteral("SL"), FieldType::Float, 12, 2);
        ds.AddField(QStringLiteral("RQ"), FieldType::DateTime);
        // NB is hidden, so five fields give four columns: BM, SL, RQ and JE.
        ds.AddField(QStringLiteral("NB"), FieldType::String).SetVisible(false);
        ds.AddCalculatedField(QStringLiteral("JE"), FieldType::Float);
        // JE is derived from SL, so a quantity of 1.5 gives 15. It has to follow each change of SL
        // without being stored.
        ds.OnCalcFields = [](Dataset &d) {
            d.FieldByName(QStringLiteral("JE")).SetAsFloat(d.FieldByName(QStringLiteral("SL")).AsFloat() * 10);
        };
        ds.FieldByName(QStringLiteral("SL")).SetDisplayLabel(QStringLiteral("数量"));
        // The model is attached while the dataset is still closed, so the tester also sees the
        // signals for opening it and for each added row.
        model = std::make_unique<DatasetModel>(&ds);
        // Checks every signal the model sends against what it reports (aborts on a fault).
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        ds.CreateDataSet();
        addRow(ds, QStringLiteral("B"), 1.5, QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
        addRow(ds, QStringLiteral("A"), 2, QDateTime(QDate(2026, 1, 3), QTime(8, 30)));
        addRow(ds, QStringLiteral("C"), QVariant(), QVariant());
        // The appends left the cursor on the last row; the tests expect to start on row 0.
        ds.First();
    }

    QString cell(int row, int column) const
    {
        return model->data(model->index(row, column)).toString();
    }

    // Members are destroyed in reverse order: the tester goes before the model it watches, and the
    // model before the dataset it points to.
    Dataset ds;
    std::unique_ptr<DatasetModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ModelFixture, HeadersAndDisplayText)
{
    ASSERT_EQ(model->columnCount(), 4);
    ASSERT_EQ(model->rowCount(), 3);
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("BM"), QStringLiteral("数量"), QStringLiteral("RQ"),
                                    QStringLiteral("JE")}));
    // SL was declared with two decimals, so 1.5 shows as "1.50", while JE has none declared and
    // shows "15". A time of midnight is left out of the date text, and a null shows as empty text.
    EXPECT_EQ(cell(0, 1), QStringLiteral("1.50"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("2026-01-02"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("2026-01-03 08:30:00"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("15"));
    EXPECT_EQ(cell(2, 1), QString());
    // The edit role gives the typed value and not the formatted text, so an editor starts from 2.0
    // and not from "2.00".
    EXPECT_EQ(model->data(model->index(1, 1), Qt::EditRole), QVariant(2.0));
    EXPECT_EQ(model->data(model->index(0, 2), Qt::EditRole).toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(0, 0)));

    EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, 3)) & Qt::ItemIsEditable); // calculated
    ds.FieldByName(QStringLiteral("BM")).SetReadOnly(true);
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    ds.SetReadOnly(true);
    // SL was not made read-only itself, so this cell shows that the dataset's own flag covers its
    // fields.
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);

    // Showing a hidden field or hiding one changes the columns.
    ds.FieldByName(QStringLiteral("NB")).SetVisible(true);
    EXPECT_EQ(model->columnCount(), 5);
    // A field shown again takes its place in field order: NB lands at 3, after RQ and before JE.
    // The lookup ignores case.
    EXPECT_EQ(model->columnOf(QStringLiteral("nb")), 3);
}

TEST_F(ModelFixture, SetDataGoesThroughTheTextHookAndPostsOnLeavingTheRow)
{
    ds.FieldByName(QStringLiteral("BM")).OnSetText = [](db::Field &f, const QString &text) {
        f.SetAsString(text.toUpper());
    };
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // The cursor is on row 0, so editing row 1 first moves the dataset to record 2. The row stays
    // in the Edit state, unposted, with the hook's upper-case text.
    ASSERT_TRUE(model->setData(model->index(1, 0), QStringLiteral("xy")));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(model->currentRow(), 1);
    EXPECT_EQ(ds.State(), db::DatasetState::Edit);
    EXPECT_EQ(cell(1, 0), QStringLiteral("XY"));
    EXPECT_GE(changed.count(), 1);

    ASSERT_TRUE(model->setData(model->index(1, 1), QStringLiteral("3")));
    EXPECT_EQ(cell(1, 3), QStringLiteral("30")); // recalculated in place
    // Moving to another row posts the pending edit, which brings the dataset back to Browse.
    ASSERT_TRUE(model->setCurrentRow(0));
    EXPECT_EQ(ds.State(), db::DatasetState::Browse);

    // Refused text reports the error and leaves the value.
    QSignalSpy errors(model.get(), &DatasetModel::errorOccurred);
    EXPECT_FALSE(model->setData(model->index(0, 1), QStringLiteral("abc")));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_FALSE(model->lastError().isEmpty());
    EXPECT_EQ(cell(0, 1), QStringLiteral("1.50"));

    // A refused post keeps the grid on the row being edited.
    ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("4")));
    ds.BeforePost = [](Dataset &) { throw db::Abort(); };
    // Writing to row 2 means leaving row 0, which must be posted first. BeforePost aborts that, so
    // setData fails and the cursor stays.
    EXPECT_FALSE(model->setData(model->index(2, 0), QStringLiteral("q")));
    EXPECT_EQ(model->currentRow(), 0);
}

TEST_F(ModelFixture, StaysInStepWithTheDataset)
{
    QSignalSpy current(model.get(), &DatasetModel::currentRowChanged);
    // A row being appended already counts as a model row before it is posted; Cancel takes it away
    // again.
    ds.Append();
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->currentRow(), 3);
    ds.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("D"));
    EXPECT_EQ(cell(3, 0), QStringLiteral("D"));
    ds.Cancel();
    EXPECT_EQ(model->rowCount(), 3);

    // The rows stand as B, A, C, so record 2 is A, and C moves up to row 1 once it is deleted.
    ds.SetRecNo(2);
    ds.Delete();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(cell(1, 0), QStringLiteral("C"));

    ds.Insert();
    ds.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("0"));
    ds.Post();
    ds.SetSort(QStringLiteral("BM DESC"));
    // Descending order gives C, B, 0. The filter below then drops B and leaves two rows.
    EXPECT_EQ(cell(0, 0) + cell(1, 0) + cell(2, 0), QStringLiteral("CB0"));
    ds.SetFilter([](Dataset &d) { return d.FieldByName(QStringLiteral("BM")).AsString() != QLatin1String("B"); });
    ds.SetFiltered(true);
    EXPECT_EQ(model->rowCount(), 2);
    ds.Close();
    EXPECT_EQ(model->rowCount(), 0);
    // Creating the dataset again brings no old rows back, but the field definitions survive, so
    // there are still four columns.
    ds.CreateDataSet();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->columnCount(), 4);
    EXPECT_GT(current.count(), 0);
}

class DatasetModelDbTest : public EngineTest
{
};

TEST_P(DatasetModelDbTest, GridEditIsWrittenWhenTheRowIsLeft)
{
    conn().execute(QStringLiteral("create table T_G (BM varchar(10) not null, SL numeric(12,2) null, "
                                  "constraint T_G_INDEX primary key (BM))"));
    conn().execute(QStringLiteral("insert into T_G values('A', 1), ('B', 2)"));
    Dataset ds(&conn());
    ds.SetSQL(QStringLiteral("select BM, SL from T_G order by BM"));
    ds.Open();
    DatasetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("7.25")));
    // Read straight from the table, the value is still 1: the edit waits in the dataset until the
    // row is left.
    EXPECT_EQ(conn().scalar(QStringLiteral("select SL from T_G where BM='A'")).toDouble(), 1);
    ASSERT_TRUE(model.setCurrentRow(1));
    EXPECT_EQ(conn().scalar(QStringLiteral("select SL from T_G where BM='A'")).toDouble(), 7.25);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("7.25"));

    // Reloading the rows keeps the cursor on row 1 and does not send it back to the top.
    ds.Requery();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.currentRow(), 1);
}

LUMORA_INSTANTIATE_ENGINES(DatasetModelDbTest);

} // namespace
