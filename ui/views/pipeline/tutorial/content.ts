// The pipeline tutorial's seven steps, its two sample logs and the two grok
// patterns the user can copy.

import type { TutorialStep } from "$stores/tutorial.svelte";

export const SAMPLE_LOGS: Record<string, string> = {
    django: [
        '2024-11-30 10:15:25,890 INFO django.server "GET /api/products/ HTTP/1.1" 200 8456',
        "2024-11-30 10:15:26,901 WARNING django.security.csrf Forbidden (CSRF token missing or incorrect): /api/orders/",
        "2024-11-30 10:15:27,012 ERROR myapp.views Exception in view function",
        "Traceback (most recent call last):",
        '  File "/app/myapp/views.py", line 45, in create_order',
        "    order = Order.objects.create(**validated_data)",
        '  File "/usr/local/lib/python3.11/site-packages/django/db/models/manager.py", line 87, in manager_method',
        "    return getattr(self.get_queryset(), name)(*args, **kwargs)",
        'django.db.utils.IntegrityError: duplicate key value violates unique constraint "orders_order_number_key"',
        '2024-11-30 10:15:28,123 INFO django.server "POST /api/orders/ HTTP/1.1" 500 1234',
        "2024-11-30 10:15:29,234 INFO celery.worker Task myapp.tasks.send_notification[abc-123] received",
    ].join("\n"),
    mixed: [
        '{"timestamp":"2024-11-30T10:15:30.000Z","level":"info","service":"api","message":"Health check passed"}',
        "2024-11-30 10:15:31,000 INFO legacy.service Old format log message",
        '{"timestamp":"2024-11-30T10:15:32.000Z","level":"error","service":"api","error":"Connection timeout"}',
        "2024-11-30 10:15:33,000 ERROR legacy.service Database connection failed",
    ].join("\n"),
};

export const PATTERNS = {
    djangoBasic: "%{TIMESTAMP_ISO8601:timestamp} %{LOGLEVEL:level} %{NOTSPACE:logger} %{GREEDYDATA:message}",
    multilineStart: "^%{TIMESTAMP_ISO8601}",
};

const text = (...paragraphs: string[]) => paragraphs.join("\n\n");

export const TUTORIAL_STEPS: readonly TutorialStep[] = [
    {
        id: "intro",
        title: "Understanding Raw Logs",
        sampleLogKey: "django",
        content: text(
            "# Understanding Raw Logs",
            "Before parsing, logs are just text. Hover over the parts above to see how each field maps to a pattern.",
            "## What You'll Learn",
            [
                "1. **Extract fields** from unstructured text",
                "2. **Build pipelines** that parse different formats",
                "3. **Handle multiline** entries like tracebacks",
            ].join("\n"),
        ),
    },
    {
        id: "grok-pattern",
        title: "Creating a Grok Pattern",
        sampleLogKey: "django",
        content: text(
            "# Creating a Grok Pattern",
            "Grok patterns use named placeholders to extract fields. Hover above to see the mapping.",
            "## Pattern Syntax",
            "`%{PATTERN_NAME:field_name}`",
            [
                "- **PATTERN_NAME**: A predefined pattern (TIMESTAMP_ISO8601, LOGLEVEL, etc.)",
                "- **field_name**: Name for the extracted field",
            ].join("\n"),
            "Copy the pattern below and try it in the processor editor!",
        ),
    },
    {
        id: "processor",
        title: "Understanding Processors",
        sampleLogKey: "django",
        content: text(
            "# Understanding Processors",
            "Processors are reusable parsing rules. Hover over each type above to see examples.",
            "## Creating a Processor",
            [
                "1. Go to the **Processors** tab",
                "2. Click **+ New Processor**",
                '3. Name it "Django Logs", select **Grok**',
                "4. Enter the pattern from the previous step",
            ].join("\n"),
            "Processors are reusable across multiple pipelines!",
        ),
    },
    {
        id: "pipeline-basic",
        title: "Building a Pipeline",
        sampleLogKey: "django",
        content: text(
            "# Building a Pipeline",
            "Watch the animation to see how logs flow through a pipeline.",
            "## Why Pipelines?",
            [
                "- **Reusability**: Same processor in multiple pipelines",
                "- **Composition**: Combine multiple parsing strategies",
            ].join("\n"),
            "## Create One",
            [
                "1. **Pipelines** tab → **+ New Pipeline**",
                '2. Name it "Django App Logs"',
                "3. **+ Add Step** → Select your processor",
                "4. Test with the sample log above",
            ].join("\n"),
        ),
    },
    {
        id: "fallback-pipeline",
        title: "Multi-Step Fallback Pipeline",
        sampleLogKey: "mixed",
        content: text(
            "# Multi-Step Fallback Pipeline",
            "Watch the animation above to see how logs flow through a fallback chain.",
            "## How It Works",
            [
                "- **JSON logs** → Parsed by Step 1, stops there",
                "- **Plain text** → Step 1 fails, falls through to Step 2",
            ].join("\n"),
            "## stopOnSuccess",
            [
                "- **Enabled ✓**: Stop at first successful step (fallback chain)",
                "- **Disabled ○**: Run all steps (combine fields from multiple parsers)",
            ].join("\n"),
        ),
    },
    {
        id: "multiline",
        title: "Multiline Log Parsing",
        sampleLogKey: "django",
        content: text(
            "# Multiline Log Parsing",
            "Watch the animation to see how lines are grouped before parsing.",
            "## Key Concept",
            "Lines matching the **start pattern** begin a new entry. Lines without a match are appended to the previous entry.",
            "## Configure It",
            [
                "1. Expand **Multiline Configuration** in your pipeline",
                "2. Copy the pattern below",
                "3. Lines without timestamps will group with the previous entry",
            ].join("\n"),
            "This is essential for stack traces, multi-line JSON, and XML in logs.",
        ),
    },
    {
        id: "testing",
        title: "Testing & Validation",
        sampleLogKey: "django",
        content: text(
            "# Testing & Validation",
            "Click entries in the panel above to explore. Toggle **Step Traces** to see which processor handled each entry.",
            "## Debugging Tips",
            [
                "- **Entry not parsed?** Check multiline grouping or pattern syntax",
                "- **Wrong fields?** Patterns are whitespace-sensitive",
                "- **Fallback not working?** Enable stopOnSuccess on earlier steps",
            ].join("\n"),
            "## You're Ready!",
            "✓ Log structure · ✓ Grok patterns · ✓ Processors · ✓ Pipelines · ✓ Fallback chains · ✓ Multiline · ✓ Testing",
            "Now go parse some real logs!",
        ),
    },
];
