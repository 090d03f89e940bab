/*
 * Holds the connection table in memory and moves it to and from the INI settings file. SetCount
 * keeps the row vector in step with the count, and Cell and SetCell index it from row 1. Load
 * reads the count first, then each row's section. Save checks every password before anything else,
 * tightens the file's mode, then writes the count and the rows.
 */
#include "ConnectInfoModel.h"

#include <algorithm>
#include <cerrno>

#include "dialog/ConnectInfoPassword.h"
#include "platform/FileOperations.h"
#include "platform/IniFile.h"
#include "platform/Exception.h"
#include "common/IQOCommon.h"

namespace iqo {

namespace {

constexpr const char* kSettings = TServiceSettings::kSettingsSection;
constexpr const char* kCountKey = TServiceSettings::kConnectionNumberKey;
// The order in which a row's keys are written.
constexpr std::array<int, kConnectInfoColumns.size()> kWriteOrder{1, 0, 2, 3, 4};

// The file holds passwords: one that others may read loses those rights before anything new
// is written into it (a rewrite keeps the file's mode).
void MakePrivate(const std::string& fileName) {
    struct stat st {};
    if (FileOperations().Stat(fileName.c_str(), &st) != 0) {
        // A missing file has no rights to take away; the INI file then creates it with the mode
        // set below.
        if (errno == ENOENT) return;
        throw Exception("Unable to write to " + fileName);
    }
    // The 077 bits are group and other rights; 0600 returns here, while 0644 becomes 0600 below,
    // owner and special bits kept.
    if ((st.st_mode & 077) == 0) return;
    if (FileOperations().Chmod(fileName.c_str(), st.st_mode & 07700) != 0) throw Exception("Unable to write to " + fileName);
}

}  // namespace

TConnectInfoModel::TConnectInfoModel(const std::string& settingsFolder)
    : FFileName(AdjustPathDelimiter(settingsFolder, 0) + TServiceSettings::kFileName) {}

void TConnectInfoModel::SetCount(int count) {
    // A count of 20000 becomes 9999, and one of 0 or -3 still keeps one row.
    FCount = std::min(count, kMaxCount);
    FRows.resize(static_cast<size_t>(std::max(FCount, 1)));
}

const std::string& TConnectInfoModel::Cell(int row, int column) const {
    // Row 1 is index 0; row 0 or a row beyond RowCount makes at() throw std::out_of_range.
    return FRows.at(static_cast<size_t>(row - 1)).at(static_cast<size_t>(column));
}

void TConnectInfoModel::SetCell(int row, int column, std::string text) {
    FRows.at(static_cast<size_t>(row - 1)).at(static_cast<size_t>(column)) = std::move(text);
}

void TConnectInfoModel::Load() {
    const TIniFile ini(FFileName);
    // Without a stored count the current one stays.
    int count = FCount;
    if (ini.ValueExists(kSettings, kCountKey)) count = ini.ReadInteger(kSettings, kCountKey, 1);
    SetCount(count == 0 ? 1 : count);
    for (int n = 1; n <= FCount; ++n) {
        const std::string section = TServiceSettings::ConnectionSection(n);
        if (!ini.SectionExists(section)) continue;
        for (int column = 0; column < static_cast<int>(kConnectInfoColumns.size()); ++column) {
            const std::string_view key = kConnectInfoColumns[column].Key;
            std::string value =
                ini.ReadString(section, key, key == TServiceSettings::kUserNameKey ? TServiceSettings::kDefaultUser : "");
            // The stored text goes through ScrambleText, as Save passes each password through it
            // when writing.
            SetCell(n, column, column == kPasswordColumn ? ScrambleText(value) : std::move(value));
        }
    }
}

void TConnectInfoModel::Save() const {
    // Every password is checked before the file is touched, so a refusal leaves the file as it
    // was.
    for (int n = 1; n <= FCount; ++n)
        if (const auto problem = PasswordStorageProblem(Cell(n, kPasswordColumn)))
            throw EPasswordNotStorable("The password of connection " + std::to_string(n) + " (Firebird Server \"" +
                                       Cell(n, 0) + "\", Firebird Database \"" + Cell(n, 2) +
                                       "\") cannot be stored: " + *problem + ". Nothing was saved.");
    MakePrivate(FFileName);
    TIniFile ini(FFileName);
    // This applies only to a file the INI file creates; an existing file was already tightened by
    // MakePrivate.
    ini.SetNewFileMode(0600);
    ini.WriteInteger(kSettings, kCountKey, FCount);
    for (int n = 1; n <= FCount; ++n) {
        const std::string section = TServiceSettings::ConnectionSection(n);
        for (const int column : kWriteOrder) {
            const std::string& text = Cell(n, column);
            ini.WriteString(section, kConnectInfoColumns[column].Key,
                            column == kPasswordColumn ? ScrambleText(text) : text);
        }
        // Flushing after each row means that a failed write loses only the rows after it.
        ini.UpdateFile();
    }
}

}  // namespace iqo
