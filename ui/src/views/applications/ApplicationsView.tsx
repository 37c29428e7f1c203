import { useState } from "react";
import { AppList, useApps } from "./AppList";
import { LoginTab } from "./LoginTab";
import { NO_MESSAGE, type AppsTab } from "./logic";
import { TabBar } from "./parts";
import { UpdatesTab } from "./UpdatesTab";

/** Installed applications with their uninstall, pending software updates, and login items: one tab each. */
export function ApplicationsView() {
  const apps = useApps();
  const [tab, setTab] = useState<AppsTab>("apps");
  // Each choice of a tab shows it anew: the updates are checked and the login items loaded again.
  const [visit, setVisit] = useState(0);
  const choose = (t: AppsTab) => {
    setTab(t);
    setVisit((v) => v + 1);
    apps.setMessage(NO_MESSAGE);
  };
  const tabs = <TabBar tab={tab} onChoose={choose} />;
  if (tab === "updates") return <UpdatesTab key={visit} tabs={tabs} />;
  if (tab === "login") return <LoginTab key={visit} tabs={tabs} />;
  return <AppList tabs={tabs} apps={apps} />;
}
