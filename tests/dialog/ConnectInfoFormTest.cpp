/*
 * Runs the connection-settings form against a settings file in a fresh folder, driving it the way
 * a user would and then reading the file back. The fixture's Open builds a new form, shows it and
 * paints it once, because the form loads the file only at its first paint. The helpers find
 * controls by object name and address grid cells by 1-based row. The tests cover the layout and
 * tab order, how stored counts and rows load and save, the rules of the password, Cancel and the
 * close box, a write that fails partway, and the modal entry point ShowConnectInfoDialog.
 */
#include "dialog/ufrmConnectInfo.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <climits>
#include <memory>

#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "FailingFileOperations.h"
#include "TestSupport.h"
#include "dialog/ShowConnectInfoDialog.h"
#include "platform/IniFile.h"
#include "common/IQOCommon.h"

using namespace iqo;

namespace {

// Each test gets its own settings folder from the base class, so no file is left over from another
// test; Control and the helpers that use it need Open to have been called first.
class ConnectInfoForm : public TSettingsFolderTest {
protected:
    // A new form, shown and painted once, so that it has loaded the file.
    TfrmConnectInfo& Open() {
        // Replacing the pointer destroys any form from an earlier Open, so a test that opens twice
        // reads the file again with a new form.
        FForm = std::make_unique<TfrmConnectInfo>(FFolder.Path());
        FForm->show();
        // The repaint below loads the file only once the window is really on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        FForm->repaint();
        return *FForm;
    }

    template <typename T>
    T& Control(const char* name) const {
        // findChild searches all descendants by object name, so a control nested inside a layout
        // or container is still found; the expectation below names the control that could not be
        // found.
        T* control = FForm->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return *control;
    }
    QSpinBox& Count() const { return Control<QSpinBox>("edtConnection"); }
    QTableWidget& Grid() const { return Control<QTableWidget>("gridSettings"); }
    void Click(const char* button) const { QTest::mouseClick(&Control<QPushButton>(button), Qt::LeftButton); }

    // Data rows count from 1, as in the settings file.
    std::string Cell(int row, int column) const {
        // row - 1 turns the file's 1-based numbering into the model's 0-based rows; an index
        // outside the grid is invalid, and its data reads as "".
        return Grid().model()->index(row - 1, column).data().toString().toStdString();
    }
    void SetCell(int row, int column, const std::string& text) const {
        QAbstractItemModel* cells = Grid().model();
        // Writing through the model sets the text directly, without opening a cell editor.
        cells->setData(cells->index(row - 1, column), QString::fromStdString(text));
    }

    std::unique_ptr<TfrmConnectInfo> FForm;
};

TEST_F(ConnectInfoForm, HasTheControlsOfTheDialog) {
    TfrmConnectInfo& form = Open();
    EXPECT_EQ(form.windowTitle(), "Connection Information");
    // The size matches both the minimum and the maximum, so the dialog cannot be resized.
    EXPECT_EQ(form.size(), QSize(997, 483));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
    EXPECT_FALSE(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    auto& label1 = Control<QLabel>("Label1");
    EXPECT_EQ(label1.text(), "Define the connection settings for Firebird databases holding loaded widgets");
    EXPECT_TRUE(label1.font().bold());
    EXPECT_EQ(label1.pos(), QPoint(8, 8));
    auto& label2 = Control<QLabel>("Label2");
    EXPECT_EQ(label2.text(), "Connection No: ");
    EXPECT_EQ(label2.pos(), QPoint(8, 44));

    EXPECT_EQ(Count().geometry(), QRect(91, 44, 46, 22));
    // The spin box has no lower bound worth the name, which is why StoredCountsLoadAndSave can
    // show a count of -2; the top is the model's kMaxCount.
    EXPECT_EQ(Count().minimum(), INT_MIN);
    EXPECT_EQ(Count().maximum(), TConnectInfoModel::kMaxCount);
    EXPECT_EQ(Count().value(), 1);

    QTableWidget& grid = Grid();
    EXPECT_EQ(grid.geometry(), QRect(8, 72, 981, 370));
    EXPECT_FALSE(grid.verticalHeader()->isVisible()) << "no fixed column";
    EXPECT_EQ(grid.horizontalHeader()->height(), 30);
    EXPECT_TRUE(grid.horizontalHeader()->font().bold());
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.rowHeight(0), 22);
    EXPECT_TRUE(grid.showGrid());
    EXPECT_EQ(grid.selectionMode(), QAbstractItemView::ContiguousSelection);
    // The cells must be editable in place; ThePasswordIsStoredEncodedAndShownDecoded types into
    // one.
    EXPECT_NE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    const char* headers[] = {"Firebird Server", "Firebird Client DLL", "Firebird Database", "Firebird User",
                             "Firebird Password"};
    const int widths[] = {200, 405, 122, 113, 107};
    ASSERT_EQ(grid.columnCount(), 5);
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(grid.horizontalHeaderItem(column)->text(), headers[column]);
        EXPECT_EQ(grid.columnWidth(column), widths[column]);
    }

    struct Button {
        const char* name;
        const char* caption;
        QRect geometry;
    };
    for (const Button b : {Button{"btnOK", "OK", {8, 448, 75, 25}}, Button{"btnCancel", "Cancel", {89, 448, 75, 25}}}) {
        auto& button = Control<QPushButton>(b.name);
        EXPECT_EQ(button.text(), b.caption);
        EXPECT_EQ(button.geometry(), b.geometry);
        // With autoDefault off, Enter in a field does not press OK and save.
        EXPECT_FALSE(button.autoDefault()) << "Enter must not save";
    }
}

TEST_F(ConnectInfoForm, TabOrderRunsFromTheCountToTheGrid) {
    Open();
    // Focus only counts inside the active window, so the form is made active before the first
    // control's focus is checked.
    QApplication::setActiveWindow(FForm.get());
    EXPECT_TRUE(Count().hasFocus());
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        QWidget* focused = QApplication::focusWidget();
        while (focused && focused->parentWidget() != FForm.get()) focused = focused->parentWidget();
        order.push_back(focused ? focused->objectName().toStdString() : "");
        // Four Tab presses record the four stops of one cycle, starting from the spin box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"edtConnection", "btnOK", "btnCancel", "gridSettings"}));
}

TEST_F(ConnectInfoForm, ThreeConnectionsWithSectionsOneAndThreeOnly) {
    // The count is 3 but the file has no section 2, and section 3 has only a server.
    WriteBytes(IniPath(),
               "[Settings]\r\nConnection_Number=3\r\n"
               "[Connection_Info_1]\r\nFirebird_Server=srv1\r\nFirebird_Client_DLL=/opt/fb\r\n"
               "Firebird_Database=/db/one.fdb\r\nFirebird_UserName=ADMIN\r\nFirebird_Password=\x8F\x88\xCE\r\n"
               "[Connection_Info_3]\r\nFirebird_Server=srv3\r\n");
    Open();
    EXPECT_EQ(Count().value(), 3);
    ASSERT_EQ(Grid().rowCount(), 3);
    const std::vector<std::vector<std::string>> shown = {
        {"srv1", "/opt/fb", "/db/one.fdb", "ADMIN", "pw1"},
        {"", "", "", "", ""},  // a missing section stays empty, user included
        {"srv3", "", "", "SYSDBA", ""},
    };
    for (int row = 1; row <= 3; ++row)
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(Cell(row, column), shown[row - 1][column]) << "row " << row << " column " << column;

    // OK accepts and hides the form, and writes all three rows, so section 2 is created with all
    // five keys present and empty.
    Click("btnOK");
    EXPECT_EQ(FForm->result(), QDialog::Accepted);
    EXPECT_FALSE(FForm->isVisible());
    const TIniFile ini = Ini();
    for (const char* key :
         {"Firebird_Server", "Firebird_Client_DLL", "Firebird_Database", "Firebird_UserName", "Firebird_Password"}) {
        EXPECT_TRUE(ini.ValueExists("Connection_Info_2", key)) << key;
        EXPECT_EQ(ini.ReadString("Connection_Info_2", key, "<absent>"), "") << key;
    }
    EXPECT_EQ(ini.ReadString("Connection_Info_3", "Firebird_UserName", ""), "SYSDBA");
    // The password is saved in its encoded form, exactly as ScrambleText would give it.
    EXPECT_EQ(ini.ReadString("Connection_Info_1", "Firebird_Password", ""), ScrambleText("pw1"));
}

TEST_F(ConnectInfoForm, StoredCountsLoadAndSaveAsTheSpinEditShowsThem) {
    struct Case {
        const char* file;  // nullptr: no file
        int shown;
        int rows;
        int saved;
    };
    // A count of 0 or one that is not a number shows as 1; "0x2" is read as 2; -2 is kept and
    // saved, the grid still shows one row, and no section is written.
    const Case cases[] = {
        {nullptr, 1, 1, 1},
        {"[Settings]\r\n", 1, 1, 1},
        {"[Settings]\r\nConnection_Number=0\r\n", 1, 1, 1},
        {"[Settings]\r\nConnection_Number=0x2\r\n", 2, 2, 2},
        {"[Settings]\r\nConnection_Number=two\r\n", 1, 1, 1},
        // No bounds: a negative count shows one row and saves none.
        {"[Settings]\r\nConnection_Number=-2\r\n", -2, 1, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // The file is deleted before each case, so the case with no file starts from nothing and
        // no case inherits what the case before it saved.
        std::filesystem::remove(IniPath());
        if (c.file) WriteBytes(IniPath(), c.file);
        Open();
        EXPECT_EQ(Count().value(), c.shown);
        EXPECT_EQ(Grid().rowCount(), c.rows);
        Click("btnOK");
        EXPECT_EQ(Ini().ReadInteger("Settings", "Connection_Number", 99), c.saved);
        // A row section is written only when the saved count reaches 1; with -2 none is.
        EXPECT_EQ(Ini().SectionExists("Connection_Info_1"), c.saved >= 1);
    }
}

TEST_F(ConnectInfoForm, LoweringTheCountSavesOnlyTheRowsLeft) {
    WriteBytes(IniPath(), kThreeConnections);
    Open();
    SetCell(1, 0, "srv1-new");
    SetCell(3, 0, "srv3-typed");
    // Lowering the count drops the rows beyond it and what was typed in them; raising it again
    // brings those rows back empty.
    Count().setValue(1);
    EXPECT_EQ(Grid().rowCount(), 1);
    Count().setValue(3);
    EXPECT_EQ(Cell(3, 0), "") << "rows dropped with the count lose what was typed";
    Count().setValue(1);
    Click("btnOK");
    const TIniFile ini = Ini();
    EXPECT_EQ(ini.ReadInteger("Settings", "Connection_Number", 0), 1);
    EXPECT_EQ(ini.ReadString("Connection_Info_1", "Firebird_Server", ""), "srv1-new");
    // Sections beyond the saved count are neither rewritten nor deleted.
    EXPECT_EQ(ini.ReadString("Connection_Info_2", "Firebird_Server", ""), "srv2") << "left in the file";
    EXPECT_EQ(ini.ReadString("Connection_Info_3", "Firebird_Server", ""), "srv3") << "left in the file";
}

TEST_F(ConnectInfoForm, TheCountAppliesWhenItIsLeftOrOKIsPressed) {
    struct Case {
        const char* typed;  // over the whole count text
        bool leaveFirst;    // Tab out of the field before OK
        int rowsWhileTyping;
        int rowsAtOK;
        int saved;
    };
    // With "13", rows 2 and 3 are written again with their loaded values and row 13 is written
    // too; a count of 0 saves no row and leaves the sections already in the file alone.
    const Case cases[] = {
        {"13", false, 3, 13, 13},
        {"13", true, 3, 13, 13},
        {"", false, 3, 1, 0},  // a text that is not a number counts as 0
        {"", true, 3, 1, 0},
        {"-", true, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.leaveFirst ? ", left" : ""));
        WriteBytes(IniPath(), kThreeConnections);
        Open();
        Count().setFocus();
        Count().selectAll();
        // The text is selected before Backspace, so the whole count is cleared before the new text
        // is typed.
        QTest::keyClick(&Count(), Qt::Key_Backspace);
        QTest::keyClicks(&Count(), QString::fromLatin1(c.typed));
        EXPECT_EQ(Grid().rowCount(), c.rowsWhileTyping);
        // While the count is being typed the grid keeps all three rows; it changes only when focus
        // leaves the field or OK is pressed.
        EXPECT_EQ(Cell(3, 0), "srv3") << "no row is dropped while the count is typed";
        if (c.leaveFirst) {
            QTest::keyClick(&Count(), Qt::Key_Tab);
            EXPECT_EQ(Grid().rowCount(), c.rowsAtOK);
        }
        Click("btnOK");
        EXPECT_EQ(Grid().rowCount(), c.rowsAtOK);
        const TIniFile ini = Ini();
        EXPECT_EQ(ini.ReadInteger("Settings", "Connection_Number", 99), c.saved);
        // Rows 2 and 3 keep what they held: saved again with the larger count, untouched otherwise.
        EXPECT_EQ(ini.ReadString("Connection_Info_2", "Firebird_Server", ""), "srv2");
        EXPECT_EQ(ini.ReadString("Connection_Info_3", "Firebird_Server", ""), "srv3");
        // Section 13 appears only in the cases where the count of 13 was applied.
        EXPECT_EQ(ini.SectionExists("Connection_Info_13"), c.saved == 13);
    }
}

TEST_F(ConnectInfoForm, ThePasswordIsStoredEncodedAndShownDecoded) {
    Open();
    QApplication::setActiveWindow(FForm.get());
    QTableWidget& grid = Grid();
    grid.setFocus();
    grid.setCurrentCell(0, 4);
    QTest::keyClick(&grid, Qt::Key_A);  // typing opens the cell's editor
    // Once the editor is open it holds focus, so the remaining keys go to it and not to the grid.
    QTest::keyClicks(QApplication::focusWidget(), "bc");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor hands its text over from the event loop
    EXPECT_EQ(Cell(1, 4), "abc") << "typed into the cell";
    Click("btnOK");
    const std::string bytes = ReadBytes(IniPath());
    // The file must hold the encoded bytes on a CRLF-ended line and nowhere the plain text.
    EXPECT_NE(bytes.find("Firebird_Password=\x9E\x9D\x9C\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("abc"), std::string::npos);

    // A second Open builds a new form, which reads the file just written and decodes the password
    // for display.
    Open();
    EXPECT_EQ(Cell(1, 4), "abc") << "shown in plain text";
}

TEST_F(ConnectInfoForm, ABlankPasswordStaysBlank) {
    // An empty stored password must load as "" and be written back as an empty value, not as the
    // encoding of some text.
    WriteBytes(IniPath(), "[Settings]\r\nConnection_Number=1\r\n[Connection_Info_1]\r\nFirebird_Server=srv\r\n"
                          "Firebird_Password=\r\n");
    Open();
    EXPECT_EQ(Cell(1, 4), "");
    Click("btnOK");
    EXPECT_TRUE(Ini().ValueExists("Connection_Info_1", "Firebird_Password"));
    EXPECT_EQ(Ini().ReadString("Connection_Info_1", "Firebird_Password", "<absent>"), "");
}

TEST_F(ConnectInfoForm, TheCloseBoxAndCancelSaveNothing) {
    // Both ways of closing are tried, each with a file already present and with none; changing the
    // count and a cell first proves that nothing is written.
    for (const bool closeBox : {true, false}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        for (const bool exists : {true, false}) {
            std::filesystem::remove(IniPath());
            if (exists) WriteBytes(IniPath(), kThreeConnections);
            Open();
            Count().setValue(2);
            SetCell(1, 0, "changed");
            if (closeBox)
                FForm->close();
            else
                Click("btnCancel");
            EXPECT_FALSE(FForm->isVisible());
            EXPECT_EQ(FForm->result(), QDialog::Rejected);
            if (exists)
                EXPECT_EQ(ReadBytes(IniPath()), kThreeConnections);
            else
                EXPECT_FALSE(FileExistsForTest(IniPath()));
        }
    }
}

TEST_F(ConnectInfoForm, LoadsOnlyAtTheFirstPaint) {
    WriteBytes(IniPath(), kThreeConnections);
    Open();
    // The file is rewritten after the first paint; the repaint must not load it again.
    WriteBytes(IniPath(), "[Settings]\r\nConnection_Number=1\r\n[Connection_Info_1]\r\nFirebird_Server=other\r\n");
    FForm->repaint();
    EXPECT_EQ(Count().value(), 3);
    EXPECT_EQ(Cell(1, 0), "srv1");
}

TEST_F(ConnectInfoForm, AFailedWriteShowsTheErrorAndKeepsTheRowsWrittenSoFar) {
    WriteBytes(IniPath(), kThreeConnections);
    Open();
    for (int row = 1; row <= 3; ++row) SetCell(row, 0, "new" + std::to_string(row));
    // Writes: the count, row 1's five keys, row 2's client folder, then row 2's server fails.
    TFailingFileOperations failing(TFailingFileOperations::TCall::Rename, EIO, 8);
    {
        // The scope ends before the retry below, so the second OK writes through the normal file
        // operations.
        TScopedFileOperations scope(failing);
        Click("btnOK");
    }
    EXPECT_EQ(failing.Failures(), 1);
    EXPECT_TRUE(FForm->isVisible()) << "the dialog stays open";
    // The error box is a child of the form, and the form stays open behind it.
    auto* box = FForm->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text().toStdString(), "Unable to write to " + IniPath());
    {
        const TIniFile ini = Ini();
        EXPECT_EQ(ini.ReadString("Connection_Info_1", "Firebird_Server", ""), "new1");
        // Row 1's password is kept in its encoded form even after a failed save.
        EXPECT_EQ(ini.ReadString("Connection_Info_1", "Firebird_Password", ""), ScrambleText("pw1"));
        EXPECT_EQ(ini.ReadString("Connection_Info_2", "Firebird_Server", ""), "srv2");
        EXPECT_EQ(ini.ReadString("Connection_Info_3", "Firebird_Server", ""), "srv3");
    }

    // Accepting closes the error box; the second OK then saves every row and closes the form.
    box->accept();
    Click("btnOK");
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(Ini().ReadString("Connection_Info_3", "Firebird_Server", ""), "new3");
}

TEST_F(ConnectInfoForm, ShowConnectInfoDialogShowsANewModalFormEachTime) {
    WriteBytes(IniPath(), kThreeConnections);
    // DISPLAY is set while the two dialogs run.
    TScopedEnvironment display("DISPLAY", ":0");
    std::vector<int> loaded;
    auto answer = [&](int count) {
        // Each call to ShowConnectInfoDialog blocks in the form's modal loop, so the answer is
        // queued first and runs inside that loop; count is captured by value because the lambda's
        // argument is gone by the time the timer fires.
        QTimer::singleShot(0, [&, count] {
            auto* form = qobject_cast<TfrmConnectInfo*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
            // The repaint makes the form load the file before its count is recorded.
            form->repaint();
            auto* spin = form->findChild<QSpinBox*>("edtConnection");
            loaded.push_back(spin->value());
            spin->setValue(count);
            QTest::mouseClick(form->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        });
    };
    answer(2);
    ShowConnectInfoDialog(FFolder.Path());
    answer(1);
    ShowConnectInfoDialog(FFolder.Path());
    // The first form loaded the file's 3 and the second loaded the 2 saved by the first, so each
    // call must build a new form.
    EXPECT_EQ(loaded, (std::vector<int>{3, 2}));
    EXPECT_EQ(Ini().ReadInteger("Settings", "Connection_Number", 0), 1);
}

}  // namespace
