/*
 * Points one FormControls member at a made control, taking the interface to check for from the
 * type of the member pointer that the variant holds.
 */
#include "window/form_controls.h"

#include <stdexcept>
#include <type_traits>

namespace kolt2::window {

namespace {

template <typename Member>
struct MemberInterface;

template <typename Interface>
struct MemberInterface<Interface * FormControls::*> {
  using type = Interface;
};

}  // namespace

void Bind(FormControls& controls, const ControlMember& member, Control* control) {
  std::visit(
      [&](auto bound) {
        if constexpr (!std::is_same_v<decltype(bound), std::monostate>) {
          using Interface = typename MemberInterface<decltype(bound)>::type;
          // A null control also gives null here, so it ends in the same throw.
          auto* made = dynamic_cast<Interface*>(control);
          if (made == nullptr)
            throw std::logic_error("a control was made of another kind than its row's member");
          controls.*bound = made;
        }
      },
      member);
}

}  // namespace kolt2::window
