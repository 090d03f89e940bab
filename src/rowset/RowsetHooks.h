#pragma once

#include <string>
#include <string_view>

#include "RowBlock.h"
#include "XmlTextWriter.h"
#include "dbaccess/DataSet.h"

namespace iqo {

// Appends the value of a column on a row, which is not NULL, as the file holds it: escaped,
// and with the characters XML does not allow replaced (AppendXmlText). The row is the result
// set's current one, read from its rows as the writer reads its NULL marks; one form serves
// every value of a column.
using TValueForm = void (*)(const TRowStore& rows, TRowId row, size_t index, const TColumnDescriptor& column,
                            TRowBlock& out);

// The per-column steps of the rowset writer that depend on the result set's provider.
class TRowsetHooks {
public:
    virtual ~TRowsetHooks() = default;

    // The attributes of s:AttributeType; alias is empty for a column known by its name.
    virtual void WriteColumnAttributes(const TColumnDescriptor& column, XmlTextWriter& writer,
                                       std::string_view alias) const;
    // The attributes of s:datatype. Raises "Data type is not supported" for a type the file
    // format has no form for, before writing anything.
    virtual void WriteColumnDataType(const TColumnDescriptor& column, XmlTextWriter& writer) const;
    // How the column's values are written (TValueForm). Raises "Data type is not supported"
    // for a type the file format has no form for.
    virtual TValueForm ValueForm(const TColumnDescriptor& column) const;
};

// SQL Server results: the base catalog, schema and row-version attributes, and
// rs:maybenull for auto-increment columns.
class TSQLServerRowsetHooks : public TRowsetHooks {
public:
    void WriteColumnAttributes(const TColumnDescriptor& column, XmlTextWriter& writer,
                               std::string_view alias) const override;
    void WriteColumnDataType(const TColumnDescriptor& column, XmlTextWriter& writer) const override;
};

// The hooks of a provider's result sets.
const TRowsetHooks& RowsetHooksFor(TProviderKind kind);

}  // namespace iqo
