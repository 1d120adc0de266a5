// What a step's detail box says of the built-in processors that need more
// than their pattern to explain.

export interface StepHint {
    description: string;
    fields: Array<[string, string]>;
}

export const STEP_HINTS: Record<string, StepHint> = {
    "00000000-0000-0000-0000-000000000001": {
        description: "Parses JSON objects into structured fields",
        fields: [["(dynamic)", "All JSON keys become fields"]],
    },
    "00000000-0000-0000-0000-000000000002": {
        description: "Parses key=value pairs (logfmt format)",
        fields: [["(dynamic)", "All key=value pairs become fields"]],
    },
    "00000000-0000-0000-0001-000000000001": {
        description: "Kubernetes CRI log format",
        fields: [
            ["_timestamp", "2024-01-15T10:30:45.123Z"],
            ["_stream", "stdout"],
            ["_flag", "F"],
            ["content", "Application started"],
        ],
    },
    "00000000-0000-0000-0001-000000000002": {
        description: "Docker JSON log format",
        fields: [
            ["log", "Container message"],
            ["stream", "stdout"],
            ["time", "2024-01-15T10:30:45.123Z"],
        ],
    },
};
