#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/gtk/gobject_ptr.h"

// The owner of "an object this receiver hears" against real GObjects and real signals (a
// GSimpleAction's "activate"; no display needed).
namespace dorvi::platform::gtk {
namespace {

struct Receiver {
  int heard = 0;
  static void on_activate(GSimpleAction*, GVariant*, gpointer self) {
    ++static_cast<Receiver*>(self)->heard;
  }
};

GObjectPtr<GSimpleAction> make_action() {
  return GObjectPtr<GSimpleAction>(g_simple_action_new("go", nullptr));
}

void activate(GSimpleAction* action) { g_action_activate(G_ACTION(action), nullptr); }

// Puts the receiver's handler on the watched action, if there is one.
template <Hold hold>
void hear(Watched<GSimpleAction, hold>& watched) {
  watched.connect("activate", G_CALLBACK(Receiver::on_activate));
}

TEST(Watched, TheReceiversHandlersLeaveTheObjectWithTheOwner) {
  auto action = make_action();
  Receiver receiver, other;
  g_signal_connect(action.get(), "activate", G_CALLBACK(Receiver::on_activate), &other);
  {
    Watched<GSimpleAction> watched(&receiver, action.get());
    hear(watched);
    activate(action.get());
    EXPECT_EQ(receiver.heard, 1);
  }
  activate(action.get());
  EXPECT_EQ(receiver.heard, 1);  // gone with the owner
  EXPECT_EQ(other.heard, 2);     // another receiver's handler stays
}

TEST(Watched, AWeaklyHeldObjectThatEndsFirstTurnsToNull) {
  Receiver receiver;
  auto action = make_action();
  Watched<GSimpleAction> watched(&receiver, action.get());
  hear(watched);
  action.reset();
  EXPECT_EQ(watched.get(), nullptr);
  hear(watched);  // nothing to connect to
}  // and its end touches nothing

TEST(Watched, AReferenceKeepsTheObjectUntilTheOwnerLetsGo) {
  Receiver receiver;
  auto action = make_action();
  GSimpleAction* seen = action.get();
  GObject* probe = G_OBJECT(seen);
  g_object_add_weak_pointer(probe, reinterpret_cast<gpointer*>(&probe));
  {
    Watched<GSimpleAction, Hold::reference> watched(&receiver, seen);
    action.reset();
    EXPECT_EQ(probe, G_OBJECT(seen));  // still alive
    hear(watched);
    activate(watched);
    EXPECT_EQ(receiver.heard, 1);
  }
  EXPECT_EQ(probe, nullptr);  // finalised when the owner let go
}

// An owner that heard one action and moves on to another.
class WatchedMove : public testing::Test {
 protected:
  WatchedMove() { hear(current); }
  Receiver receiver;
  GObjectPtr<GSimpleAction> left = make_action();
  GObjectPtr<GSimpleAction> next = make_action();
  Watched<GSimpleAction> current{&receiver, left.get()};
};

TEST_F(WatchedMove, ResetLeavesNoHandlerBehind) {
  current.reset(next.get());
  hear(current);
  activate(left.get());
  EXPECT_EQ(receiver.heard, 0);
  activate(next.get());
  EXPECT_EQ(receiver.heard, 1);
}

// The window takes its prepared view over in the middle of one of its signals: the
// handlers already there go on, once, and the view it leaves hears nothing more.
TEST_F(WatchedMove, TakeOverKeepsTheHandlersOfTheObjectTakenAndDropsTheOld) {
  Watched<GSimpleAction> waiting(&receiver, next.get());
  hear(waiting);
  current.take_over(waiting);
  EXPECT_EQ(current.get(), next.get());
  EXPECT_EQ(waiting.get(), nullptr);
  activate(next.get());
  EXPECT_EQ(receiver.heard, 1);
  activate(left.get());
  EXPECT_EQ(receiver.heard, 1);
  next.reset();
  EXPECT_EQ(current.get(), nullptr);  // the weak pointer moved along
}

}  // namespace
}  // namespace dorvi::platform::gtk
