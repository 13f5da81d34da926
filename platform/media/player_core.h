// The player's core as its plug-ins see it: IWMPCore with its controls, and the connection point through
// which IWMPEvents sinks hear what the player does. The controls and the connection point live inside the
// core and share its reference count; the core outlives the player's window as long as a plug-in holds it
// (then its calls answer E_UNEXPECTED).
#pragma once

#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/media/media_player.h"
#include "platform/media/player_model.h"

namespace vsd {
template <>
struct InterfaceId<IWMPCore> {
    static constexpr IID value = IID_IWMPCore;
};
template <>
struct InterfaceId<IConnectionPointContainer> {
    static constexpr IID value = IID_IConnectionPointContainer;
};
}  // namespace vsd

namespace vsd::media {

// What the core asks of the player.
class PlayerCommands {
  public:
    virtual WMPPlayState PlayState() const = 0;
    // S_OK when done or nothing was to do; E_FAIL when the player cannot play.
    virtual HRESULT Command(PlayerCommand command) = 0;

  protected:
    ~PlayerCommands() = default;
};

class PlayerCore final : public ComObject<PlayerCore, IWMPCore, IConnectionPointContainer> {
  public:
    explicit PlayerCore(PlayerCommands* player) : player_(player), controls_(*this), events_(*this) {}

    // The player is going: later calls fail.
    void Detach() { player_ = nullptr; }

    // Calls `event` on every advised sink (a copy of the list, so that a sink may unadvise meanwhile).
    template <class Event>
    void Fire(Event event) {
        std::vector<ComPtr<IWMPEvents>> sinks;
        for (const Sink& sink : events_.sinks) {
            sink.events->AddRef();  // the copy's own reference
            sinks.emplace_back(sink.events.get());
        }
        for (ComPtr<IWMPEvents>& sink : sinks) {
            event(*sink.get());
            sink.Reset();  // each copy goes as soon as its sink has heard the event
        }
    }
    std::size_t sink_count() const { return events_.sinks.size(); }

    // IWMPCore
    HRESULT get_playState(WMPPlayState* state) override;
    HRESULT get_controls(IWMPControls** controls) override;
    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  private:
    friend class ComObject<PlayerCore, IWMPCore, IConnectionPointContainer>;
    ~PlayerCore() { events_.sinks.clear(); }  // the sinks' references go while the core is whole

    struct Sink {
        DWORD cookie;
        ComPtr<IWMPEvents> events;
    };

    class Controls final : public IWMPControls {
      public:
        explicit Controls(PlayerCore& core) : core_(core) {}
        HRESULT QueryInterface(REFIID iid, void** object) override;
        ULONG AddRef() override { return core_.AddRef(); }
        ULONG Release() override { return core_.Release(); }
        HRESULT play() override { return core_.Run(PlayerCommand::kPlay); }
        HRESULT stop() override { return core_.Run(PlayerCommand::kStop); }
        HRESULT pause() override { return core_.Run(PlayerCommand::kPause); }

      private:
        PlayerCore& core_;
    };

    class Events final : public IConnectionPoint {
      public:
        explicit Events(PlayerCore& core) : core_(core) {}
        HRESULT QueryInterface(REFIID iid, void** object) override;
        ULONG AddRef() override { return core_.AddRef(); }
        ULONG Release() override { return core_.Release(); }
        HRESULT GetConnectionInterface(IID* iid) override;
        HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
        HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
        HRESULT Unadvise(DWORD cookie) override;
        HRESULT EnumConnections(IEnumConnections** connections) override;

        std::vector<Sink> sinks;

      private:
        PlayerCore& core_;
        DWORD next_cookie_ = 1;
    };

    HRESULT Run(PlayerCommand command);

    PlayerCommands* player_;
    Controls controls_;
    Events events_;
};

}  // namespace vsd::media
