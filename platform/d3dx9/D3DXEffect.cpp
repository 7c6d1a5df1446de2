/*
 * Turns effect text into an ID3DXEffect and runs its passes on a device. D3DXCreateEffect fills a
 * Parser, whose Parse reads the text line by line into parameters, techniques, passes and shader
 * sources. Only if that leaves no errors does Build compile each pass's program. Afterwards the
 * setters change just the effect's own copies of the values, and Upload carries them to the
 * program and texture stages from BeginPass or CommitChanges. Begin opens a run with empty save
 * lists, BeginPass records device state before overwriting it, and End plays those records back.
 * One run and one pass can be open at a time.
 */
#include "platform/d3dx9/D3DXEffect.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// ---- state names of the container ----

struct ValueName {
  // A null name ends a table; ParseStateValue stops there, so every table needs that last entry.
  const char* name;
  uint32_t value;
};

const ValueName kBools[] = {{"FALSE", 0}, {"TRUE", 1}, {nullptr, 0}};
const ValueName kCull[] = {{"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}, {nullptr, 0}};
const ValueName kBlend[] = {{"ZERO", D3DBLEND_ZERO},
                            {"ONE", D3DBLEND_ONE},
                            {"SRCCOLOR", D3DBLEND_SRCCOLOR},
                            {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
                            {"SRCALPHA", D3DBLEND_SRCALPHA},
                            {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
                            {"DESTALPHA", D3DBLEND_DESTALPHA},
                            {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
                            {"DESTCOLOR", D3DBLEND_DESTCOLOR},
                            {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
                            {nullptr, 0}};
const ValueName kCompare[] = {{"NEVER", D3DCMP_NEVER},
                              {"LESS", D3DCMP_LESS},
                              {"EQUAL", D3DCMP_EQUAL},
                              {"LESSEQUAL", D3DCMP_LESSEQUAL},
                              {"GREATER", D3DCMP_GREATER},
                              {"NOTEQUAL", D3DCMP_NOTEQUAL},
                              {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
                              {"ALWAYS", D3DCMP_ALWAYS},
                              {nullptr, 0}};
const ValueName kBlendOp[] = {
    {"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT}, {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
    {"MIN", D3DBLENDOP_MIN}, {"MAX", D3DBLENDOP_MAX},           {nullptr, 0}};
const ValueName kFill[] = {
    {"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME}, {"SOLID", D3DFILL_SOLID}, {nullptr, 0}};
const ValueName kFilter[] = {{"NONE", D3DTEXF_NONE},
                             {"POINT", D3DTEXF_POINT},
                             {"LINEAR", D3DTEXF_LINEAR},
                             {"ANISOTROPIC", D3DTEXF_ANISOTROPIC},
                             {nullptr, 0}};
const ValueName kAddress[] = {{"WRAP", D3DTADDRESS_WRAP},
                              {"MIRROR", D3DTADDRESS_MIRROR},
                              {"CLAMP", D3DTADDRESS_CLAMP},
                              {"BORDER", D3DTADDRESS_BORDER},
                              {nullptr, 0}};
// Holds only the end entry, so the name search finds nothing and the text must be a number.
const ValueName kNumbers[] = {{nullptr, 0}};

struct StateName {
  const char* name;
  uint32_t state;
  // Must not be null, as ParseStateValue reads its first entry unchecked; purely numeric states
  // point at kNumbers.
  const ValueName* values;
};

// A state missing from this table is reported as unknown when a pass names it, so supporting
// another one means adding a row here.
const StateName kRenderStates[] = {
    {"ZENABLE", D3DRS_ZENABLE, kBools},
    {"ZWRITEENABLE", D3DRS_ZWRITEENABLE, kBools},
    {"ZFUNC", D3DRS_ZFUNC, kCompare},
    {"FILLMODE", D3DRS_FILLMODE, kFill},
    {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, kBools},
    {"ALPHAREF", D3DRS_ALPHAREF, kNumbers},
    {"ALPHAFUNC", D3DRS_ALPHAFUNC, kCompare},
    {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, kBools},
    {"SRCBLEND", D3DRS_SRCBLEND, kBlend},
    {"DESTBLEND", D3DRS_DESTBLEND, kBlend},
    {"BLENDOP", D3DRS_BLENDOP, kBlendOp},
    {"CULLMODE", D3DRS_CULLMODE, kCull},
    {"STENCILENABLE", D3DRS_STENCILENABLE, kBools},
    {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, kNumbers},
    {"SCISSORTESTENABLE", D3DRS_SCISSORTESTENABLE, kBools},
    {"DEPTHBIAS", D3DRS_DEPTHBIAS, kNumbers},
    {"SLOPESCALEDEPTHBIAS", D3DRS_SLOPESCALEDEPTHBIAS, kNumbers},
};
const StateName kSamplerStates[] = {
    {"ADDRESSU", D3DSAMP_ADDRESSU, kAddress},  {"ADDRESSV", D3DSAMP_ADDRESSV, kAddress},
    {"ADDRESSW", D3DSAMP_ADDRESSW, kAddress},  {"BORDERCOLOR", D3DSAMP_BORDERCOLOR, kNumbers},
    {"MINFILTER", D3DSAMP_MINFILTER, kFilter}, {"MAGFILTER", D3DSAMP_MAGFILTER, kFilter},
    {"MIPFILTER", D3DSAMP_MIPFILTER, kFilter},
};

// Takes the table by reference so that its size is known, which is why the state tables need no
// end entry. Case is ignored, and the result points into the static table.
template <size_t N>
const StateName* FindState(const StateName (&table)[N], const std::string& name) {
  for (const auto& s : table)
    if (strcasecmp(s.name, name.c_str()) == 0) return &s;
  return nullptr;
}

// A state value: a name of the state's table or a number (decimal, 0x hex, or a float for the bias states).
bool ParseStateValue(const StateName& state, const std::string& text, uint32_t* value) {
  // Names are tried first and numbers second, so "ZENABLE TRUE" and "ZENABLE 1" both store 1.
  for (const ValueName* v = state.values; v->name; ++v) {
    if (strcasecmp(v->name, text.c_str()) == 0) {
      *value = v->value;
      return true;
    }
  }
  char* end = nullptr;
  // Render state values travel as 32-bit integers, so these two states carry the bit pattern of a
  // float: "0.5" is stored as 0x3F000000, not as 0.
  if (state.state == D3DRS_DEPTHBIAS || state.state == D3DRS_SLOPESCALEDEPTHBIAS) {
    float f = std::strtof(text.c_str(), &end);
    // The whole word has to be a number: end equal to the start means nothing was read, and a
    // character left at end means trailing text, as in "1.5x".
    if (end == text.c_str() || *end) return false;
    std::memcpy(value, &f, 4);
    return true;
  }
  // Base 0 lets the prefix choose the base: "255" and "0xFF" give the same value, while a leading
  // 0 means octal, so "010" is 8.
  unsigned long n = std::strtoul(text.c_str(), &end, 0);
  if (end == text.c_str() || *end) return false;
  *value = uint32_t(n);
  return true;
}

// Splits at any run of whitespace, so indentation is ignored and no word is empty; a blank line
// gives an empty list.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Compares the pointer first, which settles handles the effect gave out itself, and then the text.
// The handle must not be null, which SetTechnique checks beforehand.
bool SameName(D3DXHANDLE handle, const std::string& name) { return handle == name.c_str() || name == handle; }

// ---- the container ----

struct Parser {
  std::shared_ptr<ID3DXEffect> effect;
  // GLSL source by shader name. Parse stores an entry only once it reaches "endshader".
  std::map<std::string, std::string> shaders;
  // Collects all messages; an empty string is what counts as success in D3DXCreateEffect.
  std::string errors;
  // Counts from 1 and is raised before a line is handled. Checks made after the last line report
  // that line's number.
  int line = 0;

  // Only records the message. Parsing goes on with the next line, so one run can report several
  // mistakes.
  void Error(const std::string& message) {
    errors += "effect(" + std::to_string(line) + "): " + message + "\n";
  }

  // Builds the parameter in a local and appends it as the last step, so a faulty declaration
  // leaves nothing behind in the effect. The float types rely on the default type and set only
  // their dimensions.
  void Parameter(const std::vector<std::string>& w) {
    if (w.size() < 3) return Error("parameter needs a type and a name");
    ID3DXEffect::Parameter p;
    const std::string& type = w[1];
    if (type == "bool")
      p.type = ID3DXEffect::ParameterType::kBool;
    else if (type == "int")
      p.type = ID3DXEffect::ParameterType::kInt;
    else if (type == "float")
      p.type = ID3DXEffect::ParameterType::kFloat;
    else if (type == "float2")
      p.columns = 2;
    else if (type == "float3")
      p.columns = 3;
    else if (type == "float4")
      p.columns = 4;
    else if (type == "float4x4")
      p.rows = p.columns = 4;
    else if (type == "texture")
      p.type = ID3DXEffect::ParameterType::kTexture;
    else if (type == "texturecube")
      p.type = ID3DXEffect::ParameterType::kTextureCube;
    else
      return Error("unknown parameter type \"" + type + "\"");
    std::string name = w[2];
    // Splits a name such as "bones[30]" into "bones" and 30 elements. Without a bracket the count
    // stays 1.
    size_t bracket = name.find('[');
    if (bracket != std::string::npos) {
      char* end = nullptr;
      long n = std::strtol(name.c_str() + bracket + 1, &end, 10);
      // The "]" must follow the digits directly and end the word. Empty brackets read as 0 and
      // fail the range test. This test must come before the resize, because end points into the
      // name's buffer.
      if (n < 1 || n > 4096 || *end != ']' || end[1]) return Error("bad element count in \"" + name + "\"");
      p.elements = uint32_t(n);
      name.resize(bracket);
    }
    if (name.empty()) return Error("parameter without a name");
    // Names must be unique, since both Find and the upload to GLSL uniforms go by name.
    for (const auto& other : effect->parameters_)
      if (other.name == name) return Error("parameter \"" + name + "\" given twice");
    p.name = name;
    bool texture =
        p.type == ID3DXEffect::ParameterType::kTexture || p.type == ID3DXEffect::ParameterType::kTextureCube;
    if (texture) {
      // The stage is the number of textures declared before this one, so the third texture gets
      // stage 2. Reordering texture declarations therefore changes their stages.
      uint32_t stage = 0;
      for (const auto& other : effect->parameters_)
        if (other.type == ID3DXEffect::ParameterType::kTexture ||
            other.type == ID3DXEffect::ParameterType::kTextureCube)
          ++stage;
      if (stage >= kMaxTextureStages) return Error("more textures than texture stages");
      p.stage = stage;
    } else {
      // A float4x4 with 30 elements gets 4 × 4 × 30 = 480 zeros. No dimension can be 0, so only
      // textures have empty floats, and the setters use that to turn textures away.
      p.floats.assign(size_t(p.rows) * p.columns * p.elements, 0.0f);
    }
    if (w.size() > 3) {
      if (w[3] != "=" || texture) return Error("expected \"= values\" after the parameter name");
      // Fewer values than places leave the rest at zero: "float4 c = 1, 0.5" holds 1, 0.5, 0, 0.
      // One value too many is an error.
      size_t i = 0;
      for (size_t k = 4; k < w.size(); ++k) {
        char* end = nullptr;
        float f = std::strtof(w[k].c_str(), &end);
        if (end == w[k].c_str() || *end) return Error("bad number \"" + w[k] + "\"");
        if (i >= p.floats.size()) return Error("too many values for \"" + name + "\"");
        p.floats[i++] = f;
      }
    }
    effect->parameters_.push_back(std::move(p));
  }

  // Gives the last pass of the last technique. Right after a "technique" line there is none, so a
  // state written there is an error and does not slip into the previous technique. The pointer
  // lasts only until a pass or technique is added.
  ID3DXEffect::Pass* CurrentPass() {
    if (effect->techniques_.empty() || effect->techniques_.back().passes.empty()) return nullptr;
    return &effect->techniques_.back().passes.back();
  }

  // Handles the four words Parse sends here; the last branch takes whatever is not vertex,
  // fragment or state. A repeated "vertex" or "fragment" replaces the earlier name, while states
  // are appended and later applied in file order.
  void PassLine(const std::vector<std::string>& w) {
    ID3DXEffect::Pass* pass = CurrentPass();
    if (!pass) return Error("\"" + w[0] + "\" outside a pass");
    if (w[0] == "vertex" || w[0] == "fragment") {
      if (w.size() != 2) return Error("\"" + w[0] + "\" needs one shader name");
      (w[0] == "vertex" ? pass->vertex : pass->fragment) = w[1];
    } else if (w[0] == "state") {
      if (w.size() != 3) return Error("\"state\" needs a name and a value");
      const StateName* state = FindState(kRenderStates, w[1]);
      if (!state) return Error("unknown render state \"" + w[1] + "\"");
      ID3DXEffect::PassState s;
      s.state = state->state;
      if (!ParseStateValue(*state, w[2], &s.value)) return Error("bad value \"" + w[2] + "\" for " + w[1]);
      pass->states.push_back(s);
    } else {  // sampler
      if (w.size() != 4) return Error("\"sampler\" needs a texture parameter, a state and a value");
      // Looks only at parameters read so far, so a texture has to be declared above the sampler
      // lines that name it.
      const ID3DXEffect::Parameter* texture = nullptr;
      for (const auto& p : effect->parameters_)
        if (p.name == w[1] && (p.type == ID3DXEffect::ParameterType::kTexture ||
                               p.type == ID3DXEffect::ParameterType::kTextureCube))
          texture = &p;
      if (!texture) return Error("\"" + w[1] + "\" is not a texture parameter");
      const StateName* state = FindState(kSamplerStates, w[2]);
      if (!state) return Error("unknown sampler state \"" + w[2] + "\"");
      ID3DXEffect::PassState s;
      s.sampler = true;
      // The stage number is copied, so running the pass needs no further look at the parameter.
      s.stage = texture->stage;
      s.state = state->state;
      if (!ParseStateValue(*state, w[3], &s.value)) return Error("bad value \"" + w[3] + "\" for " + w[2]);
      pass->states.push_back(s);
    }
  }

  // Walks the text once with two modes: inside a shader, lines are gathered unread, and outside,
  // the first word picks the action. Names of shaders are checked only at the end.
  void Parse(const char* data, size_t size) {
    std::string shaderName, shaderText;
    bool inShader = false;
    size_t at = 0;
    while (at < size) {
      size_t end = at;
      while (end < size && data[end] != '\n') ++end;
      std::string text(data + at, end - at);
      // Steps over the newline. If the last line has none, this goes past size and ends the loop.
      at = end + 1;
      ++line;
      // Drops the carriage return of files with Windows line ends.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      // Has to come before the comment test below, because GLSL lines starting with "#" or "//"
      // belong to the shader text.
      if (inShader) {
        // Only a line with this single word ends the shader; spaces around it do not matter.
        if (Words(text) == std::vector<std::string>{"endshader"}) {
          shaders[shaderName] = shaderText;
          inShader = false;
        } else {
          shaderText += text + "\n";
        }
        continue;
      }
      auto w = Words(text);
      if (w.empty() || w[0][0] == '#' || w[0].rfind("//", 0) == 0) continue;
      if (w[0] == "parameter") {
        // Values may be separated by commas as well.
        std::replace(text.begin(), text.end(), ',', ' ');
        // Splits again because the commas have just become spaces: "1,0,0,1" was one word in w and
        // is four now.
        Parameter(Words(text));
      } else if (w[0] == "technique") {
        if (w.size() != 2) {
          Error("\"technique\" needs one name");
          continue;
        }
        effect->techniques_.push_back(ID3DXEffect::Technique{w[1], {}});
      } else if (w[0] == "pass") {
        if (effect->techniques_.empty()) {
          Error("\"pass\" outside a technique");
          continue;
        }
        ID3DXEffect::Pass pass;
        if (w.size() > 1) pass.name = w[1];
        effect->techniques_.back().passes.push_back(std::move(pass));
      } else if (w[0] == "vertex" || w[0] == "fragment" || w[0] == "state" || w[0] == "sampler") {
        PassLine(w);
      } else if (w[0] == "shader") {
        if (w.size() != 2) {
          Error("\"shader\" needs one name");
          continue;
        }
        // Reports the duplicate but still enters shader mode; otherwise its GLSL lines would each
        // be reported as unknown words.
        if (shaders.count(w[1])) Error("shader \"" + w[1] + "\" given twice");
        shaderName = w[1];
        // Compiler messages then name the lines of this file.
        shaderText = "#line " + std::to_string(line + 1) + "\n";
        inShader = true;
      } else {
        Error("unknown word \"" + w[0] + "\"");
      }
    }
    if (inShader) Error("shader \"" + shaderName + "\" has no \"endshader\"");
    if (effect->techniques_.empty()) Error("no technique");
    // Done after the whole text is read, so a pass may name a shader that stands further down. A
    // pass lacking its vertex or fragment line fails here too, since no shader has an empty name.
    for (auto& t : effect->techniques_) {
      if (t.passes.empty()) Error("technique \"" + t.name + "\" has no pass");
      for (auto& p : t.passes) {
        for (const std::string* name : {&p.vertex, &p.fragment})
          if (!shaders.count(*name))
            Error("technique \"" + t.name + "\" pass \"" + p.name + "\": no shader \"" + *name + "\"");
      }
    }
  }

  // Runs only after Parse found no errors, so both names of every pass are known to be in shaders.
  void Build(IDirect3DDevice9& device) {
    // Passes naming the same vertex and fragment pair share one compiled program, and with it one
    // set of uniform values, which BeginPass uploads anew.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<IDirect3DShaderProgram9>> built;
    for (auto& t : effect->techniques_) {
      for (auto& p : t.passes) {
        // Refers into the map and starts as null for a new pair, so the device call below fills
        // the cache entry directly.
        auto& program = built[{p.vertex, p.fragment}];
        if (!program) {
          std::string log;
          if (FAILED(device.CreateShaderProgram(shaders[p.vertex], shaders[p.fragment], &program, &log))) {
            errors += "technique \"" + t.name + "\" pass \"" + p.name + "\": " + log;
            if (!errors.empty() && errors.back() != '\n') errors += "\n";
            program.reset();
            // After this, program refers to an erased entry and must not be touched; the continue
            // skips the assignment below. Another pass with the same pair compiles again and adds
            // its own message.
            built.erase({p.vertex, p.fragment});
            continue;
          }
        }
        p.program = program;
      }
    }
  }
};

}  // namespace

// ---- creation ----

HRESULT D3DXCreateEffect(const std::shared_ptr<IDirect3DDevice9>& device, const void* data, uint32_t size,
                         const void* defines, const void* include, uint32_t, const void* pool,
                         std::shared_ptr<ID3DXEffect>* effect, std::string* errors) {
  // Both outputs are cleared before the other checks, so a refused call leaves no old text or
  // effect with the caller.
  if (errors) errors->clear();
  if (!effect) return D3DERR_INVALIDCALL;
  effect->reset();
  // Macros, include handlers and shared pools have no place in our files.
  if (!device || !data || !size || defines || include || pool) return D3DERR_INVALIDCALL;
  Parser parser;
  parser.effect = std::make_shared<ID3DXEffect>();
  // Stored as a weak pointer, so an effect does not keep its device alive; the running methods
  // lock it each time.
  parser.effect->device_ = device;
  parser.Parse(static_cast<const char*>(data), size);
  // Build looks shaders up by the names Parse has checked, so it must not run after a parse error.
  if (parser.errors.empty()) parser.Build(*device);
  if (!parser.errors.empty()) {
    if (errors) *errors = parser.errors;
    return E_FAIL;
  }
  *effect = parser.effect;
  return S_OK;
}

// ---- parameters ----

ID3DXEffect::Parameter* ID3DXEffect::Find(D3DXHANDLE parameter) {
  return const_cast<Parameter*>(static_cast<const ID3DXEffect*>(this)->Find(parameter));
}

// The first loop recognises a handle by its address without comparing text; the second accepts any
// string with the name. A pointer that is no handle is read as text, so it must be
// null-terminated.
const ID3DXEffect::Parameter* ID3DXEffect::Find(D3DXHANDLE parameter) const {
  if (!parameter) return nullptr;
  for (const auto& p : parameters_)
    if (p.name.c_str() == parameter) return &p;
  for (const auto& p : parameters_)
    if (p.name == parameter) return &p;
  return nullptr;
}

D3DXHANDLE ID3DXEffect::GetParameterByName(D3DXHANDLE parent, const char* name) const {
  if (parent || !name) return nullptr;
  const Parameter* p = Find(name);
  // The handle is the name's own buffer inside the effect, so it lasts only as long as the effect
  // and its parameter list stay in place.
  return p ? p->name.c_str() : nullptr;
}

// Copies at most what the parameter holds: surplus values are ignored, and places beyond count
// keep their old values. Numbers go in unconverted even for int parameters, so 2.7 is rounded to 3
// only when uploaded or read by GetValue.
HRESULT ID3DXEffect::SetFloats(D3DXHANDLE parameter, const float* values, size_t count) {
  Parameter* p = Find(parameter);
  if (!p || p->floats.empty() || !values) return D3DERR_INVALIDCALL;
  std::copy_n(values, std::min(count, p->floats.size()), p->floats.begin());
  return S_OK;
}

HRESULT ID3DXEffect::SetValue(D3DXHANDLE parameter, const void* data, uint32_t bytes) {
  Parameter* p = Find(parameter);
  if (!p || p->floats.empty() || !data) return D3DERR_INVALIDCALL;
  // Only whole 4-byte values count: 10 bytes give 2 values.
  size_t count = std::min<size_t>(bytes / 4, p->floats.size());
  const auto* in = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < count; ++i) {
    if (p->type == ParameterType::kFloat) {
      // Copied bytewise because the caller's data need not be aligned for floats.
      std::memcpy(&p->floats[i], in + 4 * i, 4);
    } else {
      int32_t n;
      std::memcpy(&n, in + 4 * i, 4);
      // Bools and ints arrive as 32-bit integers but are kept as floats; any nonzero bool becomes
      // 1.
      p->floats[i] = p->type == ParameterType::kBool ? float(n != 0) : float(n);
    }
  }
  return S_OK;
}

// The reverse of SetValue: ints and bools are rounded back to 32-bit integers. Bytes beyond the
// parameter's size are left unwritten.
HRESULT ID3DXEffect::GetValue(D3DXHANDLE parameter, void* data, uint32_t bytes) const {
  const Parameter* p = Find(parameter);
  if (!p || p->floats.empty() || !data) return D3DERR_INVALIDCALL;
  size_t count = std::min<size_t>(bytes / 4, p->floats.size());
  auto* out = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < count; ++i) {
    if (p->type == ParameterType::kFloat) {
      std::memcpy(out + 4 * i, &p->floats[i], 4);
    } else {
      int32_t n = int32_t(std::lround(p->floats[i]));
      std::memcpy(out + 4 * i, &n, 4);
    }
  }
  return S_OK;
}

HRESULT ID3DXEffect::SetBool(D3DXHANDLE parameter, int32_t value) {
  float f = value != 0 ? 1.0f : 0.0f;
  return SetFloats(parameter, &f, 1);
}

HRESULT ID3DXEffect::SetFloat(D3DXHANDLE parameter, float value) { return SetFloats(parameter, &value, 1); }

HRESULT ID3DXEffect::GetFloat(D3DXHANDLE parameter, float* value) const {
  const Parameter* p = Find(parameter);
  if (!p || p->floats.empty() || !value) return D3DERR_INVALIDCALL;
  *value = p->floats[0];
  return S_OK;
}

// Here count is a number of floats, neither bytes nor elements.
HRESULT ID3DXEffect::SetFloatArray(D3DXHANDLE parameter, const float* values, uint32_t count) {
  return SetFloats(parameter, values, count);
}

HRESULT ID3DXEffect::SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) {
  return SetVectorArray(parameter, vector, 1);
}

HRESULT ID3DXEffect::SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, uint32_t count) {
  Parameter* p = Find(parameter);
  if (!p || p->floats.empty() || !vectors) return D3DERR_INVALIDCALL;
  // Each vector fills one element's columns (a float3 takes x, y and z).
  size_t width = std::min<uint32_t>(p->columns, 4);
  // Stops at the last vector that fits whole. A float3 with 2 elements holds 6 floats: the second
  // vector ends at 6 and fits, a third would need 9. For a float4x4 each vector fills one row.
  for (size_t i = 0; i < count && (i + 1) * width <= p->floats.size(); ++i) {
    const float v[4] = {vectors[i].x, vectors[i].y, vectors[i].z, vectors[i].w};
    std::copy_n(v, width, p->floats.begin() + i * width);
  }
  return S_OK;
}

HRESULT ID3DXEffect::SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) {
  return SetMatrixArray(parameter, matrix, 1);
}

HRESULT ID3DXEffect::GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) const {
  const Parameter* p = Find(parameter);
  // Asks for 16 floats, not for a matrix shape, and reads the first 16.
  if (!p || p->floats.size() < 16 || !matrix) return D3DERR_INVALIDCALL;
  std::memcpy(&matrix->m[0][0], p->floats.data(), 64);
  return S_OK;
}

HRESULT ID3DXEffect::SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, uint32_t count) {
  Parameter* p = Find(parameter);
  // Unlike GetMatrix this demands the 4 × 4 shape, which only float4x4 parameters have.
  if (!p || p->rows != 4 || p->columns != 4 || !matrices) return D3DERR_INVALIDCALL;
  for (size_t i = 0; i < count && (i + 1) * 16 <= p->floats.size(); ++i)
    std::memcpy(p->floats.data() + i * 16, &matrices[i].m[0][0], 64);
  return S_OK;
}

HRESULT ID3DXEffect::SetTexture(D3DXHANDLE parameter, const std::shared_ptr<IDirect3DBaseTexture9>& texture) {
  Parameter* p = Find(parameter);
  if (!p || (p->type != ParameterType::kTexture && p->type != ParameterType::kTextureCube))
    return D3DERR_INVALIDCALL;
  // The effect shares ownership until the texture is replaced or dropped by OnLostDevice. The
  // device sees it at the next BeginPass or CommitChanges.
  p->texture = texture;
  return S_OK;
}

// ---- techniques ----

D3DXHANDLE ID3DXEffect::GetTechniqueByName(const char* name) const {
  if (!name) return nullptr;
  for (const auto& t : techniques_)
    if (t.name == name) return t.name.c_str();
  return nullptr;
}

D3DXHANDLE ID3DXEffect::GetTechnique(uint32_t index) const {
  return index < techniques_.size() ? techniques_[index].name.c_str() : nullptr;
}

// An unknown name leaves the current technique as it was.
HRESULT ID3DXEffect::SetTechnique(D3DXHANDLE technique) {
  if (!technique) return D3DERR_INVALIDCALL;
  for (size_t i = 0; i < techniques_.size(); ++i) {
    if (SameName(technique, techniques_[i].name)) {
      technique_ = i;
      return S_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

D3DXHANDLE ID3DXEffect::GetCurrentTechnique() const {
  return technique_ < techniques_.size() ? techniques_[technique_].name.c_str() : nullptr;
}

// ---- running passes ----

HRESULT ID3DXEffect::Begin(uint32_t* passes, uint32_t flags) {
  // A second Begin before End is refused, since it would wipe the saved state End still has to put
  // back.
  if (begun_ || technique_ >= techniques_.size() || device_.expired()) return D3DERR_INVALIDCALL;
  begun_ = true;
  running_ = technique_;
  beginFlags_ = flags;
  // Nothing is read from the device here; BeginPass fills these lists as states are first touched.
  activePass_ = -1;
  saved_.clear();
  savedTextures_.clear();
  savedProgram_ = false;
  previousProgram_.reset();
  if (passes) *passes = uint32_t(techniques_[technique_].passes.size());
  return S_OK;
}

// Sends every parameter each time, with no record of what changed. Textures go to their stage on
// the device, and the sampler uniform receives that stage's number.
void ID3DXEffect::Upload(Pass& pass, IDirect3DDevice9& device) {
  using Uniform = IDirect3DShaderProgram9::Uniform;
  for (const auto& p : parameters_) {
    Uniform u;
    u.name = p.name;
    if (p.type == ParameterType::kTexture || p.type == ParameterType::kTextureCube) {
      device.SetTexture(p.stage, p.texture);
      u.kind = Uniform::kSampler;
      u.ints = {int32_t(p.stage)};
    } else if (p.rows == 4 && p.columns == 4) {
      u.kind = Uniform::kMatrix;
      u.components = 16;
      u.count = p.elements;
      u.floats = p.floats;
    } else if (p.type == ParameterType::kFloat) {
      u.components = p.columns;
      // Rows is 1 for what gets here, so a float3 with 2 elements goes up as 2 items of 3
      // components.
      u.count = p.elements * p.rows;
      u.floats = p.floats;
    } else {
      u.kind = Uniform::kInt;
      u.components = p.columns;
      u.count = p.elements;
      for (float f : p.floats) u.ints.push_back(int32_t(std::lround(f)));
    }
    if (pass.program) pass.program->SetUniform(u);
  }
}

HRESULT ID3DXEffect::BeginPass(uint32_t index) {
  auto device = device_.lock();
  // An open pass must be closed by EndPass before the next one starts.
  if (!begun_ || activePass_ >= 0 || !device || index >= techniques_[running_].passes.size())
    return D3DERR_INVALIDCALL;
  Pass& pass = techniques_[running_].passes[index];
  const bool save = !(beginFlags_ & D3DXFX_DONOTSAVESTATE);
  for (const auto& s : pass.states) {
    if (save && !(s.sampler && (beginFlags_ & D3DXFX_DONOTSAVESAMPLERSTATE))) {
      // Saves each state once per Begin, so the value kept is the one from before the effect. If
      // pass 0 turns culling from CCW to NONE and pass 1 sets CW, only CCW is saved and End
      // restores it; saving again would add NONE.
      bool known = std::any_of(saved_.begin(), saved_.end(), [&](const PassState& o) {
        return o.sampler == s.sampler && o.stage == s.stage && o.state == s.state;
      });
      if (!known) {
        // Copies the pass's entry for its kind, stage and state; the value is then overwritten
        // with the device's present one.
        PassState old = s;
        if (s.sampler)
          device->GetSamplerState(s.stage, D3DSAMPLERSTATETYPE(s.state), &old.value);
        else
          device->GetRenderState(D3DRENDERSTATETYPE(s.state), &old.value);
        saved_.push_back(old);
      }
    }
    if (s.sampler)
      device->SetSamplerState(s.stage, D3DSAMPLERSTATETYPE(s.state), s.value);
    else
      device->SetRenderState(D3DRENDERSTATETYPE(s.state), s.value);
  }
  // Must run before SetShaderProgram and Upload replace these bindings, and only once per Begin.
  // All texture parameters are covered because Upload binds all of them. The shader flag governs
  // the textures too, not the sampler flag.
  if (save && !savedProgram_ && !(beginFlags_ & D3DXFX_DONOTSAVESHADERSTATE)) {
    device->GetShaderProgram(&previousProgram_);
    for (const auto& p : parameters_) {
      if (p.type != ParameterType::kTexture && p.type != ParameterType::kTextureCube) continue;
      std::shared_ptr<IDirect3DBaseTexture9> old;
      device->GetTexture(p.stage, &old);
      savedTextures_.emplace_back(p.stage, old);
    }
    savedProgram_ = true;
  }
  device->SetShaderProgram(pass.program);
  Upload(pass, *device);
  activePass_ = int32_t(index);
  return S_OK;
}

// Sends the parameters again but not the pass's render and sampler states.
HRESULT ID3DXEffect::CommitChanges() {
  auto device = device_.lock();
  if (!begun_ || activePass_ < 0 || !device) return D3DERR_INVALIDCALL;
  Upload(techniques_[running_].passes[size_t(activePass_)], *device);
  return S_OK;
}

// Leaves the device as the pass set it; putting state back waits for End.
HRESULT ID3DXEffect::EndPass() {
  if (activePass_ < 0) return D3DERR_INVALIDCALL;
  activePass_ = -1;
  return S_OK;
}

HRESULT ID3DXEffect::End() {
  if (!begun_) return D3DERR_INVALIDCALL;
  // Closes a pass still open. The flags are cleared before the device is checked, so the run ends
  // even if the device is gone.
  activePass_ = -1;
  begun_ = false;
  auto device = device_.lock();
  if (!device) return S_OK;
  // Put back what the passes changed, last saved first.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->sampler)
      device->SetSamplerState(it->stage, D3DSAMPLERSTATETYPE(it->state), it->value);
    else
      device->SetRenderState(D3DRENDERSTATETYPE(it->state), it->value);
  }
  saved_.clear();
  if (savedProgram_) {
    device->SetShaderProgram(previousProgram_);
    for (auto it = savedTextures_.rbegin(); it != savedTextures_.rend(); ++it)
      device->SetTexture(it->first, it->second);
    // Lets go of the old program and textures, so the effect does not hold them after the run.
    previousProgram_.reset();
    savedTextures_.clear();
    savedProgram_ = false;
  }
  return S_OK;
}

HRESULT ID3DXEffect::OnLostDevice() {
  // A default-pool texture held as a parameter (or kept to be put back at the
  // end) would keep the device from resetting: the effect lets go of it, and
  // its owner sets it again after the reset.
  auto inDefaultPool = [](const std::shared_ptr<IDirect3DBaseTexture9>& t) {
    return t && t->GetPool() == D3DPOOL_DEFAULT;
  };
  for (Parameter& p : parameters_)
    if (inDefaultPool(p.texture)) p.texture.reset();
  // Bound by reference, so the stored entry itself is emptied. Its stage stays in the list, and
  // End sets that stage to no texture.
  for (auto& [stage, texture] : savedTextures_)
    if (inDefaultPool(texture)) texture.reset();
  return S_OK;
}

// Nothing is rebuilt here; parameters keep their values, and the run state is untouched.
HRESULT ID3DXEffect::OnResetDevice() { return S_OK; }
