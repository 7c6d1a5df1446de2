/*
 * Turns the tokens of an environment text into the fields of one environment record. Parse takes
 * one keyword after another, and ParseKeyword reads that keyword's arguments and stores them. Both
 * draw on the same token position, so a rule must consume its own arguments and leave the next
 * keyword unread. Camera angles and the field of view are degrees in the text and radians in the
 * record. The first rule that fails reports an error and ends the parse, while fields stored by
 * earlier rules keep their new values.
 */
#include "field/EnvironmentText.h"

#include <cmath>

#include "field/TextMessages.h"
#include "platform/d3dx9/D3DXMath.h"

using namespace field_text;

namespace {

constexpr float kDegree = 0.017453292f;

enum : int {
  // These must equal the numbers FindExtendKeyword returns, so the order is fixed. Counting on
  // from 46 makes kFlat 50 and kLandscape 53, and the kBgForm rule needs those four to stay
  // consecutive.
  kTitle = 46, kBgImage, kBgColor, kBgForm, kFlat, kPipe, kSphere, kLandscape, kSky, kCamera, kCameraPos,
  kCameraAxis, kCameraAngle, kCameraZoom, kCameraSpeed, kCameraOffset, kPerspective, kLight, kLightDiffuse,
  kLightSpecular, kLightAmbient, kLightDir, kAmbient, kSpecular, kFog, kShadow, kShadowMap, kGlare
};

// Yaw 0 and pitch 0 give (1, 0, 0), yaw 90 gives (0, 0, 1), and a positive pitch raises y.
D3DVECTOR DirectionFrom(float yawDegrees, float pitchDegrees) {
  const float yaw = yawDegrees * kDegree, pitch = pitchDegrees * kDegree;
  D3DXVECTOR3 v(std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch)), n;
  D3DXVec3Normalize(&n, &v);
  return D3DVECTOR{n.x, n.y, n.z};
}

}  // namespace

SFieldEnvironment::SFieldEnvironment() : SFieldEnvironment(1024.0f / 576.0f) {}

SFieldEnvironment::SFieldEnvironment(float aspectRatio) : aspect(aspectRatio) {
  // lightOn stays 0 here. A text that sets only the diffuse colour switches the light on and keeps
  // this type and direction.
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = D3DCOLORVALUE{0.7f, 0.7f, 0.7f, 1.0f};
  light.Direction = D3DVECTOR{1, 1, 1};
}

bool CFieldExtend::Parse(const char* first) {
  const char* token = first;
  while (token) {
    // A form word such as kFlat in keyword position also fails, because ParseKeyword has no case
    // for it.
    if (!ParseKeyword(FindExtendKeyword(token))) return false;
    token = NextToken();
  }
  return true;
}

// Packs three integers as opaque ARGB, so 255 128 0 becomes 0xFFFF8000. Only the low eight bits
// count: 256 turns into 0 and -1 into 255.
bool CFieldExtend::ReadColor(uint32_t* out) {
  int32_t c[3];
  for (auto& v : c) {
    if (!ReadInteger(&v)) return false;
  }
  *out = 0xFF000000u | (uint32_t(c[0]) & 0xFF) << 16 | (uint32_t(c[1]) & 0xFF) << 8 | (uint32_t(c[2]) & 0xFF);
  return true;
}

// Unlike ReadColor this does not mask, so 510 gives 2.0. The raw integers go back to the caller
// too, since kLight derives its ambient colour from them.
bool CFieldExtend::ReadLightColor(D3DCOLORVALUE* out, int32_t rgb[3]) {
  for (int i = 0; i < 3; ++i) {
    if (!ReadInteger(&rgb[i])) return false;
  }
  *out = D3DCOLORVALUE{rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f};
  return true;
}

bool CFieldExtend::ParseKeyword(int keyword) {
  SFieldEnvironment& e = *env_;
  auto fail = [&](const char* message) {
    Error(message, CurrentOrNull());
    return false;
  };
  // Reads n required numbers into a scratch array.
  float v[6] = {};
  // Every call fills v from index 0 again, and n must not exceed its six elements.
  auto numbers = [&](int n) {
    for (int i = 0; i < n; ++i) {
      if (!ReadNumber(&v[i])) return false;
    }
    return true;
  };

  switch (keyword) {
    // The title's arguments are only checked and skipped; nothing of them reaches the record.
    case kTitle: {
      std::string name;
      if (!ReadName(&name)) return fail(kBadTitle);
      int32_t x = 0;
      for (int i = 0; i < 6; ++i) {
        if (!ReadInteger(&x)) return fail(kBadTitle);
      }
      for (int i = 0; i < 4; ++i) {
        // Negative means a bad token, 0 means the value is absent, which ends the rule
        // successfully.
        const int r = ReadOptionalInteger(&x);
        if (r < 0) return fail(kBadTitle);
        if (r == 0) return true;
      }
      // After the tenth integer one more token: a keyword comes back, anything else is skipped.
      if (const char* t = NextToken(); t && IsKeyword(t)) PushBack();
      return true;
    }
    case kBgImage: {
      std::string name;
      if (!ReadName(&name) || !numbers(2)) return fail(kBadBgImage);
      e.bgImage = name;
      e.bgImageValue1 = v[0];
      e.bgImageValue2 = v[1];
      // Colour 0 counts as unset and becomes opaque white. A black from the kBgColor rule is
      // 0xFF000000, so it is not mistaken for unset.
      if (e.bgColor == 0) e.bgColor = 0xFFFFFFFFu;
      return true;
    }
    case kBgColor: {
      uint32_t c = 0;
      if (!ReadColor(&c)) return fail(kBadBgColor);
      e.bgColor = c;
      return true;
    }
    case kBgForm: {
      const int w = FindExtendKeyword(NextToken());
      if (w < kFlat || w > kLandscape) return fail(kBadBgForm);
      // Stores 0 for kFlat up to 3 for kLandscape, the only form that takes a further number.
      e.bgForm = w - kFlat;
      if (w == kLandscape && ReadOptionalNumber(&e.bgFormValue) < 0) return fail(kBadBgForm);
      return true;
    }
    case kSky: {
      std::string name;
      if (!ReadName(&name) || !numbers(2)) return fail(kBadSky);
      e.skyImage = name;
      e.skyValue1 = v[0];
      e.skyValue2 = v[1];
      return true;
    }
    case kCamera:
      if (!numbers(6)) return fail(kBadCamera);
      e.cameraTarget[0] = v[0], e.cameraTarget[1] = v[1], e.cameraTarget[2] = v[2];
      e.cameraAxis = v[3] * kDegree;
      e.cameraAngle = v[4] * kDegree;
      e.cameraZoom = v[5];
      return true;
    case kCameraPos:
      if (!numbers(6)) return fail(kBadCameraPos);
      for (int i = 0; i < 3; ++i) e.cameraPosMin[i] = v[i], e.cameraPosMax[i] = v[3 + i];
      return true;
    case kCameraAxis: {
      if (!numbers(2)) return fail(kBadCameraAxis);
      e.cameraAxisMin = v[0] * kDegree;
      e.cameraAxisMax = v[1] * kDegree;
      // Bounded: a huge minimum would otherwise never be passed.
      for (int i = 0; i < 1024 && e.cameraAxisMin > e.cameraAxisMax; ++i) e.cameraAxisMax += 6.2831855f;
      return true;
    }
    case kCameraAngle:
      if (!numbers(2)) return fail(kBadCameraAngle);
      e.cameraAngleMin = v[0] * kDegree;
      e.cameraAngleMax = v[1] * kDegree;
      return true;
    case kCameraZoom:
      if (!numbers(2)) return fail(kBadCameraZoom);
      e.cameraZoomMin = v[0];
      e.cameraZoomMax = v[1];
      return true;
    case kCameraSpeed:
      if (!numbers(6)) return fail(kBadCameraSpeed);
      // FollowFieldCamera reads these in the order target x, y, z, axis, angle, zoom.
      for (int i = 0; i < 6; ++i) e.cameraSpeed[i] = v[i];
      return true;
    case kCameraOffset:
      if (!numbers(3)) return fail(kBadCameraOffset);
      for (int i = 0; i < 3; ++i) e.cameraOffset[i] = v[i];
      return true;
    case kPerspective: {
      if (!numbers(3)) return fail(kBadPerspective);
      float aspect = 0;
      const int r = ReadOptionalNumber(&aspect);
      if (r < 0) return fail(kBadPerspective);
      e.fov = v[0] * kDegree;
      e.nearPlane = v[1];
      e.farPlane = v[2];
      // An aspect ratio in the text wins, then the callback if one was given, then 1024 / 576.
      e.aspect = r > 0 ? aspect : (screenAspect_ ? screenAspect_() : 1024.0f / 576.0f);
      return true;
    }
    case kLight: {
      int32_t rgb[3];
      D3DCOLORVALUE c;
      if (!ReadLightColor(&c, rgb) || !numbers(2)) return fail(kBadLight);
      e.light.Diffuse = c;
      e.light.Specular = c;
      // Ambient is a tenth of the light's colour, alpha included: 255 gives 0.1.
      e.light.Ambient = D3DCOLORVALUE{rgb[0] / 255.0f * 0.1f, rgb[1] / 255.0f * 0.1f, rgb[2] / 255.0f * 0.1f, 0.1f};
      e.light.Direction = DirectionFrom(v[0], v[1]);
      e.lightOn = e.light.Diffuse.a != 0 ? 1 : 0;
      return true;
    }
    case kLightDiffuse:
    case kLightSpecular:
    case kLightAmbient: {
      int32_t rgb[3];
      D3DCOLORVALUE c;
      if (!ReadLightColor(&c, rgb)) {
        return fail(keyword == kLightDiffuse ? kBadLightDiffuse
                                             : keyword == kLightSpecular ? kBadLightSpecular : kBadLightAmbient);
      }
      // Only the diffuse colour switches the light on. Specular or ambient alone leave lightOn as
      // it was.
      if (keyword == kLightDiffuse) {
        e.light.Diffuse = c;
        e.lightOn = 1;
      } else if (keyword == kLightSpecular) {
        e.light.Specular = c;
      } else {
        e.light.Ambient = c;
      }
      return true;
    }
    case kLightDir:
      if (!numbers(2)) return fail(kBadLightDir);
      e.light.Direction = DirectionFrom(v[0], v[1]);
      return true;
    case kAmbient: {
      uint32_t c = 0;
      if (!ReadColor(&c)) return fail(kBadAmbient);
      e.ambient = c;
      return true;
    }
    case kSpecular:
      e.specularOn = 1;
      return true;
    case kFog: {
      uint32_t c = 0;
      if (!numbers(2) || !ReadColor(&c)) return fail(kBadFog);
      e.fogStart = v[0];
      e.fogEnd = v[1];
      e.fogColor = c;
      e.fogOn = 1;
      return true;
    }
    case kShadow: {
      if (!numbers(2)) return fail(kBadShadow);
      // Starts from the record's current value, 0.1 by default, so that leaving out the third
      // number keeps it.
      float third = e.shadowValue3;
      if (ReadOptionalNumber(&third) < 0) return fail(kBadShadow);
      e.shadowValue1 = v[0];
      e.shadowValue2 = v[1];
      e.shadowValue3 = third;
      return true;
    }
    case kShadowMap: {
      // Never fails: anything that is not a number is left for the next rule.
      float a = 0.7f, b = 0.01f;
      const char* t = NextToken();
      if (t && IsNumber(t)) {
        a = TextToNumber(t);
        t = NextToken();
        if (t && IsNumber(t)) b = TextToNumber(t);
        else if (t) PushBack();
      } else if (t) {
        PushBack();
      }
      e.shadowMapValue1 = a;
      e.shadowMapValue2 = b;
      return true;
    }
    case kGlare: {
      float values[3] = {0.3f, 0, 0.06f};
      int32_t counts[2] = {4, 2};
      // Reading stops at the first absent value, so values can be left out only from the end. A
      // lone 0.5 gives 0.5, 0, 0.06 and the counts 4 and 2.
      bool more = true;
      for (int i = 0; more && i < 3; ++i) {
        const int r = ReadOptionalNumber(&values[i]);
        if (r < 0) return fail(kBadGlare);
        more = r > 0;
      }
      for (int i = 0; more && i < 2; ++i) {
        const int r = ReadOptionalInteger(&counts[i]);
        if (r < 0) return fail(kBadGlare);
        more = r > 0;
      }
      e.glareValue1 = values[0];
      e.glareValue2 = values[1];
      e.glareValue3 = values[2];
      e.glareCount1 = counts[0];
      e.glareCount2 = counts[1];
      return true;
    }
    default:
      return fail(kBadDescription);
  }
}
