export declare function eslintProblems(root: string): Promise<string[]>;
export declare function layerProblems(root: string): string[];
export declare function lintCommandProblems(root: string): string[];
export declare function fixtureProblems(root: string): Promise<string[]>;
