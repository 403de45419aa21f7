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

TEST(Watched, TheReceiversHandlersLeaveTheObjectWithTheOwner) {
  auto action = make_action();
  Receiver receiver, other;
  g_signal_connect(action.get(), "activate", G_CALLBACK(Receiver::on_activate), &other);
  {
    Watched<GSimpleAction> watched(&receiver, action.get());
    watched.connect("activate", G_CALLBACK(Receiver::on_activate));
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
  watched.connect("activate", G_CALLBACK(Receiver::on_activate));
  action.reset();
  EXPECT_EQ(watched.get(), nullptr);
  watched.connect("activate", G_CALLBACK(Receiver::on_activate));  // nothing to connect to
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
    watched.connect("activate", G_CALLBACK(Receiver::on_activate));
    activate(watched);
    EXPECT_EQ(receiver.heard, 1);
  }
  EXPECT_EQ(probe, nullptr);  // finalised when the owner let go
}

TEST(Watched, ResetMovesToAnotherObjectAndLeavesNoHandlerBehind) {
  Receiver receiver;
  auto first = make_action();
  auto second = make_action();
  Watched<GSimpleAction> watched(&receiver, first.get());
  watched.connect("activate", G_CALLBACK(Receiver::on_activate));
  watched.reset(second.get());
  watched.connect("activate", G_CALLBACK(Receiver::on_activate));
  activate(first.get());
  EXPECT_EQ(receiver.heard, 0);
  activate(second.get());
  EXPECT_EQ(receiver.heard, 1);
}

// The window takes its prepared view over in the middle of one of its signals: the
// handlers already there go on, once, and the view it leaves hears nothing more.
TEST(Watched, TakeOverKeepsTheHandlersOfTheObjectTakenAndDropsTheOld) {
  Receiver receiver;
  auto shown = make_action();
  auto prepared = make_action();
  Watched<GSimpleAction> current(&receiver, shown.get());
  current.connect("activate", G_CALLBACK(Receiver::on_activate));
  Watched<GSimpleAction> waiting(&receiver, prepared.get());
  waiting.connect("activate", G_CALLBACK(Receiver::on_activate));

  current.take_over(waiting);
  EXPECT_EQ(current.get(), prepared.get());
  EXPECT_EQ(waiting.get(), nullptr);
  activate(prepared.get());
  EXPECT_EQ(receiver.heard, 1);
  activate(shown.get());
  EXPECT_EQ(receiver.heard, 1);
  prepared.reset();
  EXPECT_EQ(current.get(), nullptr);  // the weak pointer moved along
}

}  // namespace
}  // namespace dorvi::platform::gtk
