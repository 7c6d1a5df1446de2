#pragma once
// Our animation sets and controller: keyframed sets from X files, "compressed"
// sets that carry callback keys, and a controller that mixes tracks by weight,
// keys track enable, speed and weight changes on its global clock, and calls a
// handler for every callback key a track's position passes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/Result.h"
#include "platform/d3dx9/D3DXMath.h"
#include "platform/d3dx9/D3DXMesh.h"

/// How a set's position maps into its period.
enum D3DXPLAYBACK_TYPE : uint32_t { D3DXPLAY_LOOP = 0, D3DXPLAY_ONCE = 1, D3DXPLAY_PINGPONG = 2 };
/// How a keyed weight or speed change moves.
enum D3DXTRANSITION_TYPE : uint32_t { D3DXTRANSITION_LINEAR = 0, D3DXTRANSITION_EASEINEASEOUT = 1 };
/// Compression quality (our sets keep their keys as they are).
enum D3DXCOMPRESSION_FLAGS : uint32_t { D3DXCOMPRESS_DEFAULT = 0 };

/// A callback key: time in the set's source ticks and the data handed to the handler.
struct D3DXKEY_CALLBACK {
  float Time = 0;
  void* pCallbackData = nullptr;
};

/// A track's state.
struct D3DXTRACK_DESC {
  uint32_t Priority = 0;
  float Weight = 0;
  float Speed = 0;
  double Position = 0;
  bool Enable = false;
};

/// A keyed track event's handle; 0 = none (the event could not be keyed).
using D3DXEVENTHANDLE = uint32_t;

/// Receives callback keys during AdvanceTime.
class ID3DXAnimationCallbackHandler {
 public:
  virtual ~ID3DXAnimationCallbackHandler() = default;
  /// Called for one key the track passed.
  virtual HRESULT HandleCallback(uint32_t track, void* callbackData) = 0;
};

/// An animation set: keys per frame name, a period, a playback type and callback keys.
class D3DXAnimationSet {
 public:
  /// A keyframed set from an X file's AnimationSet.
  static std::shared_ptr<D3DXAnimationSet> FromKeyframes(const XAnimationSetData& data);

  /// The set's name.
  const std::string& GetName() const { return name_; }
  /// The period in seconds (last key / ticks per second).
  double GetPeriod() const { return period_; }
  /// The source ticks per second.
  double GetSourceTicksPerSecond() const { return ticks_; }
  /// The playback type.
  D3DXPLAYBACK_TYPE GetPlaybackType() const { return playback_; }
  /// True for a set made by D3DXCreateCompressedAnimationSet.
  bool IsCompressed() const { return compressed_; }
  /// The callback keys, by time.
  const std::vector<D3DXKEY_CALLBACK>& GetCallbacks() const { return callbacks_; }
  /// The position inside the period for a track position (seconds).
  double GetPeriodicPosition(double position) const;
  /// Samples the set's transform of a frame at a periodic position; false when the set doesn't animate it.
  bool GetTransform(double periodicPosition, const std::string& frame, D3DXMATRIX* out) const;
  /// The "compressed data" of this set: its keys, for D3DXCreateCompressedAnimationSet.
  std::shared_ptr<const XAnimationSetData> Compress(D3DXCOMPRESSION_FLAGS flags, float lossiness) const;
  /// The compressed data of a compressed set.
  std::shared_ptr<const XAnimationSetData> GetCompressedData() const { return data_; }

 private:
  friend std::shared_ptr<D3DXAnimationSet> D3DXCreateCompressedAnimationSet(const std::string&, double,
                                                                           D3DXPLAYBACK_TYPE,
                                                                           std::shared_ptr<const XAnimationSetData>,
                                                                           const std::vector<D3DXKEY_CALLBACK>&);
  std::string name_;
  double ticks_ = 4800;
  double period_ = 0;
  D3DXPLAYBACK_TYPE playback_ = D3DXPLAY_LOOP;
  bool compressed_ = false;
  std::shared_ptr<const XAnimationSetData> data_;
  std::vector<D3DXKEY_CALLBACK> callbacks_;
};

/// A set over compressed data with callback keys (sorted by time); null when the data is missing.
std::shared_ptr<D3DXAnimationSet> D3DXCreateCompressedAnimationSet(const std::string& name, double ticksPerSecond,
                                                                  D3DXPLAYBACK_TYPE playback,
                                                                  std::shared_ptr<const XAnimationSetData> data,
                                                                  const std::vector<D3DXKEY_CALLBACK>& keys);

/// Mixes animation sets on tracks into registered frame matrices.
class D3DXAnimationController {
 public:
  /// A controller with room for the given numbers of outputs, sets, tracks and keyed events.
  D3DXAnimationController(uint32_t maxOutputs, uint32_t maxSets, uint32_t maxTracks, uint32_t maxEvents);

  /// Registers the matrix a frame's animation writes to.
  HRESULT RegisterAnimationOutput(const std::string& name, D3DXMATRIX* matrix);
  /// Adds a set; D3DERR_INVALIDCALL when full or already there.
  HRESULT RegisterAnimationSet(std::shared_ptr<D3DXAnimationSet> set);
  /// Removes a set (and takes it off the tracks that play it).
  HRESULT UnregisterAnimationSet(const std::shared_ptr<D3DXAnimationSet>& set);
  /// The number of registered sets.
  uint32_t GetNumAnimationSets() const { return static_cast<uint32_t>(sets_.size()); }
  /// A registered set by index.
  HRESULT GetAnimationSet(uint32_t index, std::shared_ptr<D3DXAnimationSet>* out) const;
  /// The number of tracks.
  uint32_t GetMaxNumTracks() const { return static_cast<uint32_t>(tracks_.size()); }
  /// The most outputs, sets and events the controller takes.
  uint32_t GetMaxNumAnimationOutputs() const { return maxOutputs_; }
  uint32_t GetMaxNumAnimationSets() const { return maxSets_; }
  uint32_t GetMaxNumEvents() const { return maxEvents_; }

  /// Track set-up.
  HRESULT SetTrackAnimationSet(uint32_t track, std::shared_ptr<D3DXAnimationSet> set);
  HRESULT GetTrackAnimationSet(uint32_t track, std::shared_ptr<D3DXAnimationSet>* out) const;
  HRESULT SetTrackEnable(uint32_t track, bool enable);
  HRESULT SetTrackSpeed(uint32_t track, float speed);
  HRESULT SetTrackWeight(uint32_t track, float weight);
  HRESULT SetTrackPosition(uint32_t track, double position);
  HRESULT GetTrackDesc(uint32_t track, D3DXTRACK_DESC* out) const;

  /// The global time in seconds.
  double GetTime() const { return time_; }
  /// Sets the global time to 0 and moves pending events back by the old time.
  HRESULT ResetTime();

  /// Keys a track change on the global clock; 0 when the event table is full or the track is bad.
  D3DXEVENTHANDLE KeyTrackEnable(uint32_t track, bool enable, double startTime);
  D3DXEVENTHANDLE KeyTrackWeight(uint32_t track, float weight, double startTime, double duration,
                                 D3DXTRANSITION_TYPE transition);
  /// Drops every pending event of a track.
  HRESULT UnkeyAllTrackEvents(uint32_t track);

  /// Moves the clock by dt seconds: applies due events, moves enabled tracks, calls the handler for
  /// every callback key passed, then writes the mixed transforms into the outputs.
  HRESULT AdvanceTime(double dt, ID3DXAnimationCallbackHandler* handler);

  /// A copy with the same sets, tracks and events and no outputs.
  std::shared_ptr<D3DXAnimationController> CloneAnimationController(uint32_t maxOutputs, uint32_t maxSets,
                                                                    uint32_t maxTracks, uint32_t maxEvents) const;

 private:
  struct Track {
    std::shared_ptr<D3DXAnimationSet> set;
    D3DXTRACK_DESC desc;
    bool fresh = true;  // a key at the start position fires on the first move
  };
  enum EventKind { kEnable, kSpeed, kWeight };
  struct Event {
    D3DXEVENTHANDLE handle = 0;
    uint32_t track = 0;
    EventKind kind = kEnable;
    double start = 0, duration = 0;
    float target = 0, from = 0;
    bool began = false;
    D3DXTRANSITION_TYPE transition = D3DXTRANSITION_LINEAR;
  };
  struct Output {
    std::string name;
    D3DXMATRIX* matrix = nullptr;
  };

  D3DXEVENTHANDLE AddEvent(Event e);
  D3DXEVENTHANDLE KeyTrackChange(EventKind kind, uint32_t track, float value, double startTime, double duration,
                                 D3DXTRANSITION_TYPE transition);
  void ApplyEvents();
  void FireCallbacks(uint32_t track, double from, double to, ID3DXAnimationCallbackHandler* handler);
  void WriteOutputs();

  uint32_t maxOutputs_, maxSets_, maxEvents_;
  std::vector<Output> outputs_;
  std::vector<std::shared_ptr<D3DXAnimationSet>> sets_;
  std::vector<Track> tracks_;
  std::vector<Event> events_;
  D3DXEVENTHANDLE nextHandle_ = 1;
  double time_ = 0;
};
