// The page's root: it makes the start calls once and shows the screen that the
// shared state calls for.

import { useEffect } from "react";
import { ConsentScreen } from "./screens/ConsentScreen";
import { BootScreen } from "./screens/BootScreen";
import { LoginScreen } from "./screens/LoginScreen";
import { MainScreen } from "./screens/MainScreen";
import { app_store, choose_screen, start_page, useAppState } from "./state/app";
import type { LoginUser } from "./types";

const accept = () => app_store.set({ consentAccepted: true });
const signed_in = (user: LoginUser) => app_store.set({ signedInUser: user });

export function AppRoot() {
  const screen = useAppState(choose_screen);

  useEffect(() => {
    start_page();
  }, []);

  switch (screen) {
    case "boot":
      return <BootScreen />;
    case "consent":
      return <ConsentScreen onAccept={accept} />;
    case "login":
      return <LoginScreen onLogin={signed_in} />;
    case "main":
      return <MainScreen />;
  }
}
