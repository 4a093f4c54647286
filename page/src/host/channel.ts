import { hostTransport } from "./transport";

const CHANNEL_PREFIX = "__CHANNEL__:";

/**
 * A host → page message stream passed to a command inside its arguments.
 * The transport delivers messages in order; the channel only routes them.
 */
export class Channel<T = unknown> {
  readonly id: number;
  #onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.#onmessage = onmessage;
    this.id = hostTransport().registerChannel((message) => this.#onmessage(message as T));
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  /** Stops delivery; the host drops messages sent to a closed channel. */
  close(): void {
    hostTransport().unregisterChannel(this.id);
  }

  /** How the channel travels inside a command's JSON arguments. */
  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}
