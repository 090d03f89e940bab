#include "RowsetWriter.h"

#include <unordered_set>
#include <vector>

#include "FileStream.h"
#include "RowBlock.h"
#include "RowsetHooks.h"
#include "StreamWriter.h"
#include "XmlTextWriter.h"

namespace iqo {

namespace {

// A column name that can stand as an attribute name as it is: ASCII letters, underscores,
// and ASCII digits after the first character. The empty name is not plain: written as it is,
// it would make an attribute without a name, and no reader could load the file.
bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string LowerAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct TWrittenColumn {
    size_t Index;
    std::string Alias;     // empty for a plain name
    TRowPiece RowPrefix;   // " <attribute name>='"
    TRowPiece NextPrefix;  // the same after the closing quote of the value before
};

// The columns that the document holds, each with its alias. Aliases are c1, c2, ... in
// column order, except that a number a plain column's name already takes (compared without
// regard to case) is skipped, so that no row carries two attributes of one name.
std::vector<TWrittenColumn> WrittenColumns(const TDataSet& dataSet) {
    std::vector<TWrittenColumn> written;
    std::unordered_set<std::string> plainNames;
    const auto& columns = dataSet.Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        const TFieldKind kind = columns[i].FieldKind;
        if (kind == TFieldKind::fkCalculated || kind == TFieldKind::fkLookup) continue;
        written.push_back({i, {}, TRowPiece({}), TRowPiece({})});
        if (IsPlainName(columns[i].Name)) plainNames.insert(LowerAscii(columns[i].Name));
    }
    int next = 1;
    for (TWrittenColumn& w : written) {
        const std::string& name = columns[w.Index].Name;
        if (!IsPlainName(name)) {
            do {
                w.Alias = "c" + std::to_string(next++);
            } while (plainNames.count(w.Alias) > 0);
        }
        const std::string prefix = " " + (w.Alias.empty() ? name : w.Alias) + "='";
        w.RowPrefix = TRowPiece(prefix);
        w.NextPrefix = TRowPiece("'" + prefix);
    }
    return written;
}

// Opens the result set for the write and gives it back as it was: a closed one closed
// again, an active one on its remembered row.
class TDataSetStateKeeper {
public:
    explicit TDataSetStateKeeper(TDataSet& dataSet) : FDataSet(dataSet), FWasActive(dataSet.Active()) {
        FDataSet.Open();
        FRow = FDataSet.Bookmark();
    }
    ~TDataSetStateKeeper() {
        if (FRestored) return;
        // Leaving by an error: that error is the one to report.
        try {
            Restore();
        } catch (...) {
        }
    }
    TDataSetStateKeeper(const TDataSetStateKeeper&) = delete;
    TDataSetStateKeeper& operator=(const TDataSetStateKeeper&) = delete;

    void Restore() {
        FRestored = true;
        if (!FWasActive)
            FDataSet.Close();
        else if (FRow != kNoRow)
            FDataSet.GotoBookmark(FRow);
    }

private:
    TDataSet& FDataSet;
    bool FWasActive;
    TRowId FRow = kNoRow;
    bool FRestored = false;
};

void WriteSchema(const TDataSet& dataSet, const std::vector<TWrittenColumn>& written, const TRowsetHooks& hooks,
                 XmlTextWriter& xml) {
    xml.WriteStartElement("xml");
    xml.WriteAttributeString("xmlns:s", "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
    xml.WriteAttributeString("xmlns:dt", "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
    xml.WriteAttributeString("xmlns:rs", "urn:schemas-microsoft-com:rowset");
    xml.WriteAttributeString("xmlns:z", "#RowsetSchema");
    xml.WriteStartElement("s:Schema");
    xml.WriteAttributeString("id", "RowsetSchema");
    xml.WriteStartElement("s:ElementType");
    xml.WriteAttributeString("name", "row");
    xml.WriteAttributeString("content", "eltOnly");
    xml.WriteAttributeString("rs:updatable", "true");
    for (const TWrittenColumn& w : written) {
        const TColumnDescriptor& column = dataSet.Columns()[w.Index];
        xml.WriteStartElement("s:AttributeType");
        hooks.WriteColumnAttributes(column, xml, w.Alias);
        xml.WriteStartElement("s:datatype");
        hooks.WriteColumnDataType(column, xml);
        xml.WriteEndElement();
        xml.WriteFullEndElement();
    }
    xml.WriteStartElement("s:extends");
    xml.WriteAttributeString("type", "rs:rowbase");
    xml.WriteEndElement();
    xml.WriteFullEndElement();
    xml.WriteFullEndElement();
}

// The rows are built into blocks of about this size, each passed on whole.
constexpr size_t kBlockSize = size_t{1} << 20;

// One row element per row. The rows hold only the writer's own ASCII text and values made
// ready for the file (the hooks' value forms), so their blocks need no further check.
void WriteRows(TDataSet& dataSet, const std::vector<TWrittenColumn>& written, const TRowsetHooks& hooks,
               XmlTextWriter& xml) {
    TRowBlock block(kBlockSize + kBlockSize / 4);
    const TRowPiece rowStart("\r    <z:row");
    const TRowPiece rowEnd(" />");
    const TRowPiece rowEndAfterValue("' />");
    // What each value needs, side by side, for the loop over the rows.
    struct TRowColumn {
        size_t Index;
        const TColumnDescriptor* Column;
        TValueForm Form;
        const TRowPiece* RowPrefix;
        const TRowPiece* NextPrefix;
    };
    std::vector<TRowColumn> rowColumns;
    for (const TWrittenColumn& w : written) {
        const TColumnDescriptor& column = dataSet.Columns()[w.Index];
        rowColumns.push_back({w.Index, &column, hooks.ValueForm(column), &w.RowPrefix, &w.NextPrefix});
    }
    const TRowStore& rows = dataSet.Rows();
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        const TRowId id = dataSet.Bookmark();
        block.Append(rowStart);
        bool quoteDue = false;  // the closing quote of the last value goes out with what follows it
        for (const TRowColumn& c : rowColumns) {
            if (rows.IsNull(id, c.Index)) continue;
            block.Append(quoteDue ? *c.NextPrefix : *c.RowPrefix);
            quoteDue = true;
            c.Form(rows, id, c.Index, *c.Column, block);
        }
        block.Append(quoteDue ? rowEndAfterValue : rowEnd);
        if (block.Size() >= kBlockSize) {
            xml.AppendValid(block.Text());
            block.Clear();
        }
    }
    xml.AppendValid(block.Text());
}

}  // namespace

void SaveToXML(TDataSet& dataSet, TStream& destination) {
    TDataSetStateKeeper state(dataSet);
    const TRowsetHooks& hooks = RowsetHooksFor(dataSet.ProviderKind());
    const std::vector<TWrittenColumn> written = WrittenColumns(dataSet);
    StreamWriter stream(destination);
    XmlTextWriter xml(stream);
    xml.SetQuoteChar('\'');
    xml.SetFormatting(XmlFormatting::fmtIndented);
    xml.SetIndentation(2);
    xml.SetIndentChar(' ');
    WriteSchema(dataSet, written, hooks, xml);
    xml.Append("\r  <rs:data>");
    WriteRows(dataSet, written, hooks, xml);
    xml.Append("\r  </rs:data>");
    xml.WriteFullEndElement();
    xml.Close();
    state.Restore();
}

void SaveToXML(TDataSet& dataSet, const std::string& fileName) {
    TFileStream file(fileName);
    SaveToXML(dataSet, file);
    file.Close();
}

}  // namespace iqo
