export declare const ARGUMENT_TABLE: {
  commands: Record<string, { key: string; type: string }[]>;
  cases: { command: string; args: unknown; error: string }[];
};
export declare function describeValue(v: unknown): string;
export declare function checkArguments(command: string, args: unknown): void;
