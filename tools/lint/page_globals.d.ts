// What the program's bridge script (shell/bridge.cpp) gives the page before
// ui/app.js runs, for the type check of that script.
interface ShellEvent {
  event: string;
  payload: unknown;
}

interface Window {
  readonly __SHELL__: {
    readonly core: {invoke(name: string, args?: object): Promise<any>};
    readonly event: {listen(name: string, handler: (event: ShellEvent) => void): Promise<() => void>};
  };
}
