/*
 * Builds the Connection Information window at a fixed size and moves the connection settings
 * between a TConnectInfoModel and its grid. The constructor lays out the labels, the count edit,
 * the grid and the buttons and wires their signals, but loads nothing. The first paint runs
 * FormPaint once through FOnPaint: it loads the model and fills the grid. A change of the count
 * resizes the grid. OK copies every cell into the model and saves, and the dialog stays open with
 * an error box if the save fails. Cancel and the close box reject without saving. The model
 * numbers rows from 1 and the table from 0; CellText and SetCellText convert between them.
 */
#include "ufrmConnectInfo.h"

#include <QHeaderView>
#include <QScreen>

#include <algorithm>
#include <climits>

#include "platform/Exception.h"

namespace iqo {

namespace {

// Used as both the minimum and the default section size, so data rows cannot shrink below it; the
// header height is applied only at the first paint.
constexpr int kDataRowHeight = 22;
constexpr int kHeaderRowHeight = 30;
// One pixel width for each entry of kConnectInfoColumns, since the array takes its size from that
// list; a width left out here makes that column 0 wide.
constexpr std::array<int, kConnectInfoColumns.size()> kColumnWidths{200, 405, 122, 113, 107};

// White header with bold dark grey text, light grid lines, a blue active cell.
constexpr const char* kGridStyle =
    "QTableWidget { gridline-color: #D4D4D4; border: 1px solid #ABABAB;"
    " selection-background-color: #A5B9D1; selection-color: #484644; }"
    "QTableWidget::item:focus { background-color: #4A78B0; color: #484644; font-weight: bold; }"
    "QHeaderView { background-color: white; }"
    "QHeaderView::section { background-color: white; color: #3B3B3B;"
    " border: none; border-right: 1px solid #ABABAB; border-bottom: 1px solid #ABABAB; padding-left: 4px; }";

// Where Tahoma is missing, Liberation Sans keeps the captions within the positions laid out for it.
QFont DialogFont(bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    // Both the normal and the bold font come from here, so captions and headers share one family
    // list and size.
    font.setPointSize(8);
    font.setBold(bold);
    return font;
}

// Five columns under one header row, no row header, cells editable in place.
void SetUpGrid(QTableWidget& grid) {
    grid.setStyleSheet(QString::fromLatin1(kGridStyle));
    grid.setColumnCount(static_cast<int>(kConnectInfoColumns.size()));
    QStringList headers;
    for (const auto& column : kConnectInfoColumns) headers << QString::fromUtf8(column.Header);
    grid.setHorizontalHeaderLabels(headers);
    QHeaderView* header = grid.horizontalHeader();
    header->setFont(DialogFont(true));
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    // Widths are set after the column count, since setColumnWidth has no effect on columns that do
    // not exist yet.
    for (int column = 0; column < static_cast<int>(kColumnWidths.size()); ++column)
        grid.setColumnWidth(column, kColumnWidths[column]);
    QHeaderView* rows = grid.verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(kDataRowHeight);
    rows->setDefaultSectionSize(kDataRowHeight);
    // The single starting row is replaced at the first paint by the model's row count and later by
    // edtConnectionChange.
    grid.setRowCount(1);
    grid.setShowGrid(true);
    grid.setWordWrap(false);
    grid.setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid.setSelectionBehavior(QAbstractItemView::SelectItems);
    // Typing, F2, a double click or a click on the current cell edit it; moving alone does not.
    grid.setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
}

}  // namespace

TfrmConnectInfo::TfrmConnectInfo(const std::string& settingsFolder)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      FModel(settingsFolder),
      Label1(this),
      Label2(this),
      edtConnection(this),
      gridSettings(this),
      btnOK(this),
      btnCancel(this),
      FErrorBox(QMessageBox::Critical, QStringLiteral("iqoRiveDur"), QString(), QMessageBox::Ok, this) {
    setObjectName(QStringLiteral("frmConnectInfo"));
    setWindowTitle(QStringLiteral("Connection Information"));
    setFont(DialogFont(false));
    // A fixed size, because every child below is placed with absolute coordinates inside 997 by
    // 483.
    setFixedSize(997, 483);

    Label1.setObjectName(QStringLiteral("Label1"));
    Label1.setFont(DialogFont(true));
    Label1.setText(QStringLiteral("Define the connection settings for Firebird databases holding loaded widgets"));
    Label1.move(8, 8);
    Label1.adjustSize();

    Label2.setObjectName(QStringLiteral("Label2"));
    Label2.setText(QStringLiteral("Connection No: "));
    Label2.move(8, 44);
    Label2.adjustSize();

    edtConnection.setObjectName(QStringLiteral("edtConnection"));
    edtConnection.setGeometry(91, 44, 46, 22);
    edtConnection.setRange(INT_MIN, TConnectInfoModel::kMaxCount);
    // The first paint hands this starting value to the model as the count, and it stays unless the
    // file holds its own count.
    edtConnection.setValue(1);

    gridSettings.setObjectName(QStringLiteral("gridSettings"));
    gridSettings.setGeometry(8, 72, 981, 370);
    SetUpGrid(gridSettings);

    btnOK.setObjectName(QStringLiteral("btnOK"));
    btnOK.setText(QStringLiteral("OK"));
    btnOK.setGeometry(8, 448, 75, 25);
    btnCancel.setObjectName(QStringLiteral("btnCancel"));
    btnCancel.setText(QStringLiteral("Cancel"));
    btnCancel.setGeometry(89, 448, 75, 25);
    // Enter finishes a cell or the count; it must not save the file on the way.
    for (QPushButton* button : {&btnOK, &btnCancel}) button->setAutoDefault(false);

    // Tab runs from the count to OK, then to Cancel, then into the grid.
    setTabOrder(&edtConnection, &btnOK);
    setTabOrder(&btnOK, &btnCancel);
    setTabOrder(&btnCancel, &gridSettings);
    edtConnection.setFocus();

    connect(&edtConnection, &QSpinBox::valueChanged, this, &TfrmConnectInfo::edtConnectionChange);
    connect(&btnOK, &QPushButton::clicked, this, &TfrmConnectInfo::btnOKClick);
    connect(&btnCancel, &QPushButton::clicked, this, &TfrmConnectInfo::btnCancelClick);

    // Places the dialog's centre on the centre of the screen's free area: with a free area centred
    // at (960, 520) and rect() centred at (498, 241), the top-left corner goes to (462, 279).
    if (const QScreen* desktop = screen()) move(desktop->availableGeometry().center() - rect().center());
}

void TfrmConnectInfo::paintEvent(QPaintEvent* event) {
    // FOnPaint points at FormPaint until FormPaint clears it, so the loading runs before the first
    // base paint and never again.
    if (FOnPaint) (this->*FOnPaint)();
    QDialog::paintEvent(event);
}

void TfrmConnectInfo::closeEvent(QCloseEvent* event) { FormClose(event); }

void TfrmConnectInfo::FormPaint() {
    // Cleared before the loading starts, so a later paint does not load the file again and
    // overwrite edits.
    FOnPaint = nullptr;
    gridSettings.horizontalHeader()->setFixedHeight(kHeaderRowHeight);
    // The file's count replaces the spin edit's only where the file has one.
    FModel.SetCount(edtConnection.value());
    FModel.Load();
    // setValue emits valueChanged, so edtConnectionChange resizes the grid first; the next line
    // then sets the row count that the model reports.
    edtConnection.setValue(FModel.Count());
    gridSettings.setRowCount(FModel.RowCount());
    for (int row = 1; row <= FModel.RowCount(); ++row)
        for (int column = 0; column < gridSettings.columnCount(); ++column)
            SetCellText(row, column, QString::fromStdString(FModel.Cell(row, column)));
}

// At least one row always stays: a count of 0 or less gives 1 row, and 3 gives 3.
void TfrmConnectInfo::edtConnectionChange() { gridSettings.setRowCount(std::max(edtConnection.value(), 1)); }

void TfrmConnectInfo::btnOKClick() {
    // A count still being typed applies now, with its rows, before anything is saved.
    edtConnection.interpretText();
    // SetCount comes first because the copy below runs up to the model's RowCount for that count.
    FModel.SetCount(edtConnection.value());
    for (int row = 1; row <= FModel.RowCount(); ++row)
        for (int column = 0; column < gridSettings.columnCount(); ++column)
            FModel.SetCell(row, column, CellText(row, column).toStdString());
    try {
        FModel.Save();
    } catch (const Exception& e) {
        FErrorBox.setText(QString::fromStdString(e.Message()));
        // open() shows the box without blocking, and the return keeps the dialog and its edits
        // open so the user can correct them and press OK again.
        FErrorBox.open();
        return;
    }
    // Reached only after a successful save.
    accept();
}

void TfrmConnectInfo::btnCancelClick() { reject(); }

// The close box closes without saving, as Cancel does; the caller that showed the form frees it.
void TfrmConnectInfo::FormClose(QCloseEvent* event) { QDialog::closeEvent(event); }

QString TfrmConnectInfo::CellText(int row, int column) const {
    // Converts the model's 1-based row to the table's 0-based index; a cell that has no data gives
    // an invalid QVariant and so an empty string.
    return gridSettings.model()->index(row - 1, column).data().toString();
}

void TfrmConnectInfo::SetCellText(int row, int column, const QString& text) {
    QAbstractItemModel* cells = gridSettings.model();
    cells->setData(cells->index(row - 1, column), text);
}

}  // namespace iqo
