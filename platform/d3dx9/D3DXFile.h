#pragma once
// Our reader of DirectX X files: text ("txt "), binary ("bin ") and their
// MSZIP-compressed forms ("tzip", "bzip"), 32- or 64-bit floats. The file is
// parsed into a tree of data objects whose values are kept as a flat list;
// templates are kept so that a data object's bytes can be laid out by them.
// Every count and length is checked against the buffer: bad data is refused
// with D3DXERR_INVALIDDATA, never read past.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/Result.h"

/// A GUID as the X format writes it.
struct XGUID {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const XGUID& o) const;
  bool operator!=(const XGUID& o) const { return !(*this == o); }
  /// Parses "DC475F64-B932-4f21-95D2-9254B8D0157D" (braces or angle brackets allowed); false when malformed.
  static bool Parse(const std::string& text, XGUID* out);
};

/// One value of a data object: an integer, a floating-point number or a string.
struct XValue {
  enum Kind { kInteger, kFloat, kString };
  Kind kind = kInteger;
  double number = 0;
  std::string text;
};

/// One member of a template: type, name and array dimensions (numbers or member names).
struct XTemplateMember {
  std::string type;
  std::string name;
  std::vector<std::string> dimensions;
};

/// A template declared in the file (or a standard one).
struct XTemplate {
  std::string name;
  XGUID guid;
  std::vector<XTemplateMember> members;
};

/// A data object: its template name, GUID (null when the template is unknown), name, values, children.
struct XDataObject {
  std::string typeName;
  XGUID type;
  std::string name;
  std::vector<XValue> values;
  std::vector<std::shared_ptr<XDataObject>> children;
  /// Names (or GUID texts) of objects referenced as `{ name }`.
  std::vector<std::string> references;
  /// The values laid out as bytes by the object's template: integers by their
  /// declared width, FLOAT as 32-bit, DOUBLE as 64-bit, strings NUL-terminated.
  /// Without a usable template: integers 4 bytes, numbers 32-bit floats.
  std::vector<uint8_t> bytes;
};

/// A parsed X file.
struct XFileData {
  std::map<std::string, XTemplate> templates;
  std::vector<std::shared_ptr<XDataObject>> objects;
};

/// Parses an X file from memory; `error` (optional) receives a short reason on failure.
HRESULT D3DXParseXFile(const void* data, size_t size, XFileData* out, std::string* error = nullptr);

/// Decompresses the MSZIP body of a "tzip"/"bzip" file (the bytes after the 16-byte header) into `out`.
HRESULT D3DXDecompressXFileBody(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

/// The GUIDs of the standard templates the loader reads.
namespace xguid {
extern const XGUID kFrame, kFrameTransformMatrix, kMesh, kMeshMaterialList, kMaterial, kMeshNormals,
    kMeshTextureCoords, kMeshVertexColors, kTextureFilename, kSkinWeights, kXSkinMeshHeader, kAnimationSet,
    kAnimation, kAnimationKey, kAnimationOptions, kAnimTicksPerSecond;
}
