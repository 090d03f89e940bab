#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "extraction/iqoprovclass.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"

namespace iqo {

// A Connect_Info section that a widget definition file holds: its number and the source
// database it describes, the password decoded.
struct TConnectInfoSection {
    int Number;
    TProvConnect Connect;
};

// One reading of a widget definition file for its extraction job, made when it is made: the
// keys of [Widget_Options] and the sections Connect_Info_0 to Connect_Info_3 all come from it,
// so a large file is read once per job. The Connect_Info sections are decoded and the SQL side
// files read only when asked for, since the job needs them only for a widget that is due.
class TWidgetDefinition {
public:
    // Widget_RemoteXML: whether the widget wants a remote data file (false when absent or not
    // a number).
    static bool RemoteXML(const std::string& path);
    // Writes the time as Widget_LastRemoteXML into the file as it is then, so that what the CRM
    // product wrote since the reading stays. Raises when the file cannot be written.
    static void StampLastRemoteXML(const std::string& path, TDateTime time);

    explicit TWidgetDefinition(const std::string& path);

    // Widget_Refresh present and false: automatic refresh is switched off.
    bool RefreshOff() const { return FRefreshOff; }
    // Widget_AutoRefresh, the refresh interval in minutes: 60 when absent or not a number.
    int32_t AutoRefresh() const { return FAutoRefresh; }
    // Widget_LastRemoteXML: 1 January 1980 01:00 when absent, 30 December 1899 when present but
    // not a regional date-time text.
    TDateTime LastRemoteXML() const { return FLastRemoteXML; }
    // Widget_DataSource, the data-source mode: 0 when absent or not a number.
    int32_t DataSource() const { return FDataSource; }
    // Widget_RemoteXMLFile, the output path, as written.
    const std::string& RemoteXMLFile() const { return FRemoteXMLFile; }
    // The present sections Connect_Info_0 to Connect_Info_3, in the order of their numbers, as
    // the reading found them.
    std::vector<TConnectInfoSection> ReadConnectInfos() const;

    // The SQL texts of the side files path + "_01", "_02" and "_03"; a file that does not exist
    // gives an empty text. Raises when one that exists cannot be read, for instance while
    // another process writes it.
    std::array<std::string, 3> LoadSQLTexts() const;

private:
    std::string FPath;
    TIniReading FReading;
    bool FRefreshOff;
    int32_t FAutoRefresh;
    TDateTime FLastRemoteXML;
    int32_t FDataSource;
    std::string FRemoteXMLFile;
};

}  // namespace iqo
