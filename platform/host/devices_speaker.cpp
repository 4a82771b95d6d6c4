// The PC speaker on SDL2 audio: the callback makes a square wave from a phase accumulator, so a
// new pitch takes over at the next sample without a jump in phase.
#include <atomic>
#include <cstring>

#include "platform/host/devices_host.hpp"
#include "platform/host/devices_sdl_support.hpp"

namespace Host {

namespace {

constexpr std::uint64_t Phase_Steps = std::uint64_t{1} << 32;  // one period of the accumulator
// A step of half a period or more is a pitch at or above the output's Nyquist frequency; the
// PC's speaker would sound it far above hearing, so it is sent as silence rather than aliased.
constexpr std::uint32_t Highest_Step = std::uint32_t{1} << 31;

}  // namespace

std::optional<double> Tone_Pitch_Hz(Pc::Word Hertz) {
  const std::optional<Pc::Word> Divisor = Pc::Speaker_Divisor(Hertz);
  if (!Divisor) return std::nullopt;
  return static_cast<double>(Pc::Timer_Input_Hz) / static_cast<double>(*Divisor);
}

struct Sdl_Speaker::State {
  std::optional<Sdl_Subsystem> Sdl;
  SDL_AudioDeviceID Device = 0;
  std::optional<Audio_Output> Output;
  std::string Error;
  Pc::Word Sounding = 0;
  // Phase step per sample, shared with the audio thread; 0 is silence.
  std::atomic<std::uint32_t> Step{0};
  // The audio thread's own.
  std::uint32_t Phase = 0;
  int Channels = 1;

  static void SDLCALL Fill(void* Data, Uint8* Stream, int Length) {
    static_cast<State*>(Data)->Fill_Buffer(Stream, Length);
  }

  void Fill_Buffer(Uint8* Stream, int Length) {
    const std::uint32_t Now_Step = Step.load(std::memory_order_relaxed);
    if (Now_Step == 0 || Now_Step >= Highest_Step) {
      std::memset(Stream, 0, static_cast<std::size_t>(Length));
      if (Now_Step == 0) Phase = 0;  // the next tone starts at the top of its wave
      return;
    }
    const std::size_t Frames =
        static_cast<std::size_t>(Length) / sizeof(Sint16) / static_cast<std::size_t>(Channels);
    for (std::size_t Frame = 0; Frame < Frames; ++Frame) {
      const Sint16 Value =
          Phase < Highest_Step ? Tone_Amplitude : static_cast<Sint16>(-Tone_Amplitude);
      for (int Channel = 0; Channel < Channels; ++Channel) {
        // SDL's buffer is aligned for its sample format; the bytes are written one by one anyway.
        std::memcpy(Stream, &Value, sizeof Value);
        Stream += sizeof Value;
      }
      Phase += Now_Step;  // wraps at the end of each period
    }
  }
};

Sdl_Speaker::Sdl_Speaker() : State_(std::make_unique<State>()) {
  State& S = *State_;
  // Sound libraries print to stderr when there is no sound card; that goes to the device log.
  const Stderr_To_Log Quiet("opening audio");
  // The audio thread (and the sound server's client threads) start here.
  const Signals_Held_Back Held;
  S.Sdl.emplace(SDL_INIT_AUDIO);
  if (!S.Sdl->Ready()) {
    S.Error = S.Sdl->Error();
    S.Sdl.reset();
    return;
  }
  SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
  SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);
  SDL_AudioSpec Wanted{};
  Wanted.freq = Audio_Rate_Hz;
  Wanted.format = AUDIO_S16SYS;
  Wanted.channels = 1;
  Wanted.samples = Audio_Buffer_Samples;
  Wanted.callback = State::Fill;
  Wanted.userdata = &S;
  SDL_AudioSpec Got{};
  S.Device =
      SDL_OpenAudioDevice(nullptr, 0, &Wanted, &Got,
                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                              SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (S.Device == 0) {
    S.Error = SDL_GetError();
    S.Sdl.reset();
    return;
  }
  S.Channels = Got.channels > 0 ? Got.channels : 1;
  Audio_Output Output;
  const char* Driver = SDL_GetCurrentAudioDriver();
  Output.Driver = Driver != nullptr ? Driver : "";
  char* Name = nullptr;
  SDL_AudioSpec Default{};
  if (SDL_GetDefaultAudioInfo(&Name, &Default, 0) == 0 && Name != nullptr) Output.Device = Name;
  SDL_free(Name);
  Output.Rate_Hz = Got.freq;
  Output.Channels = S.Channels;
  Output.Buffer_Samples = Got.samples;
  S.Output = Output;
  SDL_PauseAudioDevice(S.Device, 0);
}

Sdl_Speaker::~Sdl_Speaker() {
  State& S = *State_;
  if (S.Device == 0) return;
  const Stderr_To_Log Quiet("closing audio");
  S.Step.store(0);
  SDL_CloseAudioDevice(S.Device);  // waits for the audio thread
  S.Sdl.reset();
}

void Sdl_Speaker::Tone(Pc::Word Hertz) {
  State& S = *State_;
  const std::optional<double> Pitch = Tone_Pitch_Hz(Hertz);
  if (!Pitch) return;
  S.Sounding = Hertz;
  if (!S.Output) return;
  const double Step = *Pitch * static_cast<double>(Phase_Steps) / S.Output->Rate_Hz;
  S.Step.store(Step >= static_cast<double>(Highest_Step) ? Highest_Step
                                                         : static_cast<std::uint32_t>(Step + 0.5));
}

void Sdl_Speaker::Off() {
  State_->Sounding = 0;
  State_->Step.store(0);
}

const std::optional<Audio_Output>& Sdl_Speaker::Output() const { return State_->Output; }
const std::string& Sdl_Speaker::Error() const { return State_->Error; }
Pc::Word Sdl_Speaker::Sounding() const { return State_->Sounding; }

}  // namespace Host
