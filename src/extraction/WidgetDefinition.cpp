/*
 * Reads a widget definition INI file once, at construction: the [Widget_Options] section and the
 * sections Connect_Info_0 to Connect_Info_3 go into FReading, and the refresh, timestamp,
 * data-source and output settings are derived from it straight away. The Connect_Info sections and
 * the SQL side files are produced from the stored reading and path only when asked for. The two
 * static methods open the file afresh: RemoteXML reads one flag, and StampLastRemoteXML writes the
 * time back and updates the file.
 */
#include "extraction/WidgetDefinition.h"

#include "common/IQOCommon.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/TextFile.h"

namespace iqo {

namespace {

constexpr const char* kOptions = "Widget_Options";
constexpr const char* kLastRemoteXML = "Widget_LastRemoteXML";

TDateTime ReadLastRemoteXML(const TIniReading& widget) {
    // An absent stamp gives the fixed 1980 date, so Due finds the interval long past and the
    // widget runs unless refresh is off.
    if (!widget.ValueExists(kOptions, kLastRemoteXML)) return EncodeDateTime(1980, 1, 1, 1, 0, 0, 0);
    return widget.ReadDateTime(kOptions, kLastRemoteXML, 0);
}

}  // namespace

bool TWidgetDefinition::RemoteXML(const std::string& path) {
    return TIniFile(path).ReadBool(kOptions, "Widget_RemoteXML", false);
}

void TWidgetDefinition::StampLastRemoteXML(const std::string& path, TDateTime time) {
    TIniFile widget(path);
    widget.WriteDateTime(kOptions, kLastRemoteXML, time);
    widget.UpdateFile();
}

TWidgetDefinition::TWidgetDefinition(const std::string& path)
    : FPath(path),
      FReading(TIniFile(path).Read({kOptions, "Connect_Info_0", "Connect_Info_1", "Connect_Info_2", "Connect_Info_3"})) {
    const TIniReading& widget = FReading;
    // Refresh counts as off only when the key is present and false; a missing key leaves refresh
    // on.
    FRefreshOff = widget.ValueExists(kOptions, "Widget_Refresh") && !widget.ReadBool(kOptions, "Widget_Refresh", false);
    FAutoRefresh = widget.ReadInteger(kOptions, "Widget_AutoRefresh", 60);
    FLastRemoteXML = ReadLastRemoteXML(widget);
    FDataSource = widget.ReadInteger(kOptions, "Widget_DataSource", 0);
    FRemoteXMLFile = widget.ReadString(kOptions, "Widget_RemoteXMLFile", "");
}

std::vector<TConnectInfoSection> TWidgetDefinition::ReadConnectInfos() const {
    const TIniReading& widget = FReading;
    std::vector<TConnectInfoSection> sections;
    for (int n = 0; n <= 3; ++n) {
        const std::string section = "Connect_Info_" + std::to_string(n);
        if (!widget.SectionExists(section)) continue;
        const std::string database = widget.ReadString(section, "Database", "");
        const std::string user = widget.ReadString(section, "UserName", "");
        // The stored PWD goes through ScrambleText before it is used.
        const std::string password = ScrambleText(widget.ReadString(section, "PWD", ""));
        const int32_t port = widget.ReadInteger(section, "PortNo", 0);
        const std::string server = widget.ReadString(section, "Server", "");
        const std::string provider = widget.ReadString(section, "Provider", "");
        sections.push_back({n, TProvConnect(provider, server, database, user, password, port)});
    }
    return sections;
}

std::array<std::string, 3> TWidgetDefinition::LoadSQLTexts() const {
    static const char* const kSuffixes[] = {"_01", "_02", "_03"};
    std::array<std::string, 3> texts;
    for (size_t i = 0; i < texts.size(); ++i)
        if (FileExists(FPath + kSuffixes[i])) texts[i] = LoadTextFile(FPath + kSuffixes[i]);
    return texts;
}

}  // namespace iqo
