// Typed access to a paginated HTTP API, with retries.
export interface Page<T> {
  items: T[];
  next?: string;
}

export type Method = "GET" | "POST" | "DELETE";

export interface User {
  readonly id: number;
  name: string;
  email?: string;
  roles: Array<"admin" | "editor" | "reader">;
}

class HttpError extends Error {
  constructor(public readonly status: number, message: string) {
    super(message);
  }
}

const sleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

export class Client {
  private readonly base: URL;

  constructor(base: string, private token: string, private retries = 3) {
    this.base = new URL(base);
  }

  async request<T>(method: Method, path: string, body?: unknown): Promise<T> {
    for (let attempt = 0; ; attempt++) {
      const res = await fetch(new URL(path, this.base), {
        method,
        headers: { Authorization: `Bearer ${this.token}`, "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      if (res.ok) {
        return (await res.json()) as T;
      }
      if (res.status < 500 || attempt >= this.retries) {
        throw new HttpError(res.status, await res.text());
      }
      await sleep(2 ** attempt * 100);
    }
  }

  async *all<T>(path: string): AsyncGenerator<T, void, undefined> {
    let next: string | undefined = path;
    while (next) {
      const page: Page<T> = await this.request<Page<T>>("GET", next);
      yield* page.items;
      next = page.next;
    }
  }
}

export async function admins(client: Client): Promise<User[]> {
  const found: User[] = [];
  for await (const user of client.all<User>("/users?per_page=100")) {
    if (user.roles.includes("admin")) found.push(user);
  }
  return found.sort((a, b) => a.name.localeCompare(b.name));
}
