// The rowset writer against the I/O limit and against libxml2's text writer: 1,000,000 rows
// of 8 columns from a result set in memory, written to a file in /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/xmlwriter.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/PeakMemory.h"
#include "dbaccess/MemDataSet.h"
#include "rowset/RowsetHooks.h"
#include "rowset/RowsetWriter.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"

using namespace iqo;

namespace {

constexpr int kRows = 1000000;
const std::string kFile = "/tmp/iqo-bench-save-xml.xml";

// Describes a column as a generic provider would: the byte size comes from FieldValueSize, the
// table is ORDERS and the actual name equals the given one.
TColumnDescriptor Column(std::string name, TFieldType type, uint16_t length = 0) {
    TColumnDescriptor c;
    c.Name = std::move(name);
    c.DataType = type;
    c.Length = length;
    c.Size = FieldValueSize(type, length, TProviderKind::Generic);
    c.TableName = "ORDERS";
    c.ActualName = c.Name;
    return c;
}

// Int32, Int64, Double, Currency, AnsiString(20), DateTime, Boolean and a mostly NULL text.
TMemDataSet& Orders() {
    // The lambda runs once, on the first call, and the static data set inside it lives until the
    // program ends.
    static TMemDataSet* orders = [] {
        std::vector<TColumnDescriptor> columns{
            Column("ID", TFieldType::Int32),           Column("Amount", TFieldType::Int64),
            Column("Price", TFieldType::Double, 15),   Column("Balance", TFieldType::Currency, 19),
            Column("Customer Name", TFieldType::AnsiString, 20), Column("Created", TFieldType::DateTime),
            Column("Active", TFieldType::Boolean),     Column("Note", TFieldType::WideString, 30)};
        // Field numbers count from 1 in column order.
        for (size_t i = 0; i < columns.size(); ++i) columns[i].FieldNo = static_cast<uint16_t>(i + 1);
        columns[0].Required = true;
        columns[0].IsKey = true;
        static TMemDataSet ds(columns);
        auto row = ds.NewRow();
        const TDateTime start = EncodeDateTime(2024, 1, 1, 8, 0, 0, 0);
        char name[32];
        for (int i = 0; i < kRows; ++i) {
            // The buffer is cleared for every row because Note is set only on every twentieth;
            // without it, the previous note would carry into rows that should stay NULL.
            row.Clear();
            row.SetInteger(0, i + 1);
            // Amount runs from -500,000,000 at i = 0 to about 10^12 at the last row, beyond the
            // Int32 range.
            row.SetInteger(1, static_cast<int64_t>(i) * 1000003 - 500000000);
            row.SetFloat(2, (i % 100000) / 100.0);
            row.SetInteger(3, static_cast<int64_t>(i % 7919) * 125);
            // Both patterns give exactly 20 characters, the column's length: Smith & Sons 0000016
            // for i = 16, which carries an ampersand that must be escaped, and Customer
            // 00000000001 for i = 1.
            std::snprintf(name, sizeof name, i % 16 == 0 ? "Smith & Sons %07d" : "Customer %011d", i);
            row.SetBytes(4, name);
            row.SetFloat(5, start + i / 1440.0);
            // Active is true for every third row, starting with i = 0.
            row.SetInteger(6, i % 3 == 0);
            if (i % 20 == 0) row.SetBytes(7, "Call back <urgent>");
            ds.AppendRow(row);
        }
        return &ds;
    }();
    return *orders;
}

// Reports the rates of the file written in every iteration, and removes it.
void SetRates(benchmark::State& state) {
    // Every iteration writes the same file, so its final size times the iteration count gives the
    // bytes of all of them; the file is removed afterwards.
    state.SetBytesProcessed(state.iterations() * FileSize(kFile));
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
    std::remove(kFile.c_str());
}

void BM_SaveXML(benchmark::State& state) {
    TMemDataSet& ds = Orders();
    int64_t peakGrowthKiB = 0;
    // The largest growth over the iterations is kept and reported in MiB.
    for (auto _ : state) peakGrowthKiB = std::max(peakGrowthKiB, PeakGrowthKiB(state, [&] { SaveToXML(ds, kFile); }));
    SetRates(state);
    state.counters["peak_growth_mib"] = static_cast<double>(peakGrowthKiB) / 1024.0;
}

void BM_RawWrite(benchmark::State& state) {
    // The writer's own output is made once, outside the loop, so each iteration only writes those
    // same bytes in 1 MiB (1,048,576-byte) blocks; O_TRUNC starts each iteration on an empty file.
    SaveToXML(Orders(), kFile);
    const std::string bytes = ReadWholeFile(kFile).value_or(std::string());
    constexpr size_t kBlock = size_t{1} << 20;
    for (auto _ : state) {
        TFileHandle file(::open(kFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        for (size_t pos = 0; pos < bytes.size(); pos += kBlock)
            if (!WriteAll(file.Get(), std::string_view(bytes).substr(pos, kBlock))) state.SkipWithError("write failed");
    }
    SetRates(state);
}

using TAttributes = std::vector<std::pair<std::string, std::string>>;

std::string Unescaped(std::string text) {
    // The five character references are undone with &#x26; last, so that a reference formed by
    // turning &#x26; back into & is not decoded a second time; each search resumes just past the
    // one-character replacement.
    for (const auto& [from, to] : {std::pair<const char*, const char*>{"&#x27;", "'"}, {"&#x22;", "\""},
                                   {"&#x3c;", "<"}, {"&#x3e;", ">"}, {"&#x26;", "&"}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, 6, to);
    }
    return text;
}

// The attributes that one hook writes, read back from its output, so that libxml2 writes the
// very same schema.
template <typename THook>
TAttributes HookAttributes(THook hook) {
    // The hook writes into a throwaway element e in memory, quoted with single quotes, and its
    // attributes are parsed back from that text: e.g. <e a='1' b='x y'/> gives (a, 1) and (b, x
    // y).
    TMemoryStream stream;
    StreamWriter bytes(stream);
    XmlTextWriter xml(bytes);
    xml.SetQuoteChar('\'');
    xml.WriteStartElement("e");
    hook(xml);
    xml.WriteEndElement();
    xml.Close();
    TAttributes attributes;
    const std::string& text = stream.Data();
    // Parsing starts at the first space and stops at the space before /; after each value it
    // resumes past the closing quote, so a space inside a value is not taken as a separator.
    for (size_t pos = text.find(' '); pos != std::string::npos && text[pos + 1] != '/'; pos = text.find(' ', pos)) {
        const size_t eq = text.find("='", pos);
        const size_t end = text.find('\'', eq + 2);
        attributes.emplace_back(text.substr(pos + 1, eq - pos - 1), Unescaped(text.substr(eq + 2, end - eq - 2)));
        pos = end + 1;
    }
    return attributes;
}

struct TLibXmlWriter {
    xmlTextWriterPtr Writer = nullptr;
    // The 0 asks libxml2 for uncompressed output; if no writer can be made, it stays null and the
    // destructor skips freeing it.
    explicit TLibXmlWriter(const std::string& path) : Writer(xmlNewTextWriterFilename(path.c_str(), 0)) {}
    ~TLibXmlWriter() {
        if (Writer) xmlFreeTextWriter(Writer);
    }
    void Start(const char* name) { xmlTextWriterStartElement(Writer, BAD_CAST name); }
    void Attribute(const std::string& name, const std::string& value) {
        xmlTextWriterWriteAttribute(Writer, BAD_CAST name.c_str(), BAD_CAST value.c_str());
    }
    void End() { xmlTextWriterEndElement(Writer); }
};

void WriteWithLibXml2(TMemDataSet& ds) {
    const TRowsetHooks& hooks = RowsetHooksFor(ds.ProviderKind());
    TLibXmlWriter w(kFile);
    xmlTextWriterSetIndent(w.Writer, 1);
    xmlTextWriterSetIndentString(w.Writer, BAD_CAST "  ");
    xmlTextWriterSetQuoteChar(w.Writer, '\'');
    w.Start("xml");
    w.Attribute("xmlns:s", "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
    w.Attribute("xmlns:dt", "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
    w.Attribute("xmlns:rs", "urn:schemas-microsoft-com:rowset");
    w.Attribute("xmlns:z", "#RowsetSchema");
    w.Start("s:Schema");
    w.Attribute("id", "RowsetSchema");
    w.Start("s:ElementType");
    w.Attribute("name", "row");
    w.Attribute("content", "eltOnly");
    w.Attribute("rs:updatable", "true");
    std::vector<std::string> names;
    int aliases = 0;
    for (const TColumnDescriptor& c : ds.Columns()) {
        // A name with a space cannot be an attribute name, so it gets an alias c1, c2 and so on in
        // column order; Customer Name becomes c1, and that alias also names its values in each
        // row.
        const bool plain = c.Name.find(' ') == std::string::npos;
        const std::string alias = plain ? "" : "c" + std::to_string(++aliases);
        names.push_back(plain ? c.Name : alias);
        w.Start("s:AttributeType");
        for (const auto& [name, value] :
             HookAttributes([&](XmlTextWriter& xml) { hooks.WriteColumnAttributes(c, xml, alias); }))
            w.Attribute(name, value);
        w.Start("s:datatype");
        for (const auto& [name, value] : HookAttributes([&](XmlTextWriter& xml) { hooks.WriteColumnDataType(c, xml); }))
            w.Attribute(name, value);
        // End closes the empty s:datatype as a self-closing tag, while xmlTextWriterFullEndElement
        // writes an explicit end tag for s:AttributeType; the same pair later closes s:extends,
        // then s:ElementType and s:Schema.
        w.End();
        xmlTextWriterFullEndElement(w.Writer);
    }
    w.Start("s:extends");
    w.Attribute("type", "rs:rowbase");
    w.End();
    xmlTextWriterFullEndElement(w.Writer);
    xmlTextWriterFullEndElement(w.Writer);
    w.Start("rs:data");
    TRowBlock formed;
    std::string value;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        w.Start("z:row");
        for (size_t i = 0; i < ds.Columns().size(); ++i) {
            // A NULL value writes no attribute at all.
            if (ds.IsNull(i)) continue;
            // libxml2 escapes the texts itself; the other values are text without specials.
            const TFieldType type = ds.Columns()[i].DataType;
            if (type == TFieldType::AnsiString || type == TFieldType::WideString) {
                value.assign(ds.AsBytes(i));
            } else {
                // The shared buffer is cleared so that no text from the previous value remains.
                formed.Clear();
                hooks.ValueForm(ds.Columns()[i])(ds.Rows(), ds.Bookmark(), i, ds.Columns()[i], formed);
                value.assign(formed.Text());
            }
            w.Attribute(names[i], value);
        }
        w.End();
    }
    xmlTextWriterFullEndElement(w.Writer);
    xmlTextWriterEndElement(w.Writer);
    // Flushing writes out anything still buffered before the writer is freed at the end of the
    // scope.
    xmlTextWriterFlush(w.Writer);
}

void BM_LibXml2(benchmark::State& state) {
    TMemDataSet& ds = Orders();
    // The data set is opened for First, Eof and Next, and closed again after the timed loop.
    ds.Open();
    for (auto _ : state) WriteWithLibXml2(ds);
    ds.Close();
    SetRates(state);
}

}  // namespace

// UseRealTime measures wall time, which includes time spent waiting on the file.
BENCHMARK(BM_SaveXML)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LibXml2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
