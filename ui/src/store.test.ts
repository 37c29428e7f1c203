import { describe, expect, it } from "vitest";
import { FieldStore, INITIAL_FIELDS, type FieldName } from "./store";

describe("shared field store", () => {
  it("tells listeners only about the fields whose value changed, and bumps only their versions", () => {
    const store = new FieldStore();
    const heard: FieldName[][] = [];
    const stop = store.subscribe((changed) => heard.push([...changed].sort()));
    const staged = store.get("staged");
    store.set({ progress: { filesSeen: 1, bytesSeen: 2, currentPath: "/a", phase: "walking", permissionDenied: 0 } });
    store.set({ scanning: true, room: "overview", staged }); // room and staged unchanged
    store.set({ scanning: true }); // nothing changed: no call
    stop();
    store.set({ room: "space" }); // after the end of the subscription
    expect(heard).toEqual([["progress"], ["scanning"]]);
    expect([store.version("progress"), store.version("scanning"), store.version("staged"), store.version("room")]).toEqual([1, 1, 0, 1]);
    expect(store.get("room")).toBe("space");
    expect(INITIAL_FIELDS.room).toBe("overview");
  });
});
