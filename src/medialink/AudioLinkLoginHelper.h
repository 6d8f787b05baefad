#pragma once

class Voxtra;

/// Builds the channel's login records for its media links.
class AudioLinkLoginHelper {
 public:
  explicit AudioLinkLoginHelper(Voxtra* owner);
  ~AudioLinkLoginHelper();
  AudioLinkLoginHelper(const AudioLinkLoginHelper&) = delete;
  AudioLinkLoginHelper& operator=(const AudioLinkLoginHelper&) = delete;
};
