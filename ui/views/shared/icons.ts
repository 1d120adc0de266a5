// The front end's icon names and the picture each stands for. Names ending in
// ".fill" are drawn filled.

import type { Component } from "svelte";
import i_antenna from "@lucide/svelte/icons/antenna";
import i_asterisk from "@lucide/svelte/icons/asterisk";
import i_book_open from "@lucide/svelte/icons/book-open";
import i_braces from "@lucide/svelte/icons/braces";
import i_brush_cleaning from "@lucide/svelte/icons/brush-cleaning";
import i_bug from "@lucide/svelte/icons/bug";
import i_chart_column from "@lucide/svelte/icons/chart-column";
import i_check from "@lucide/svelte/icons/check";
import i_chevron_down from "@lucide/svelte/icons/chevron-down";
import i_chevron_right from "@lucide/svelte/icons/chevron-right";
import i_chevron_up from "@lucide/svelte/icons/chevron-up";
import i_chevrons_up_down from "@lucide/svelte/icons/chevrons-up-down";
import i_circle from "@lucide/svelte/icons/circle";
import i_circle_arrow_down from "@lucide/svelte/icons/circle-arrow-down";
import i_circle_arrow_up from "@lucide/svelte/icons/circle-arrow-up";
import i_circle_check from "@lucide/svelte/icons/circle-check";
import i_circle_exclamation_point from "@lucide/svelte/icons/circle-exclamation-point";
import i_circle_plus from "@lucide/svelte/icons/circle-plus";
import i_circle_question_mark from "@lucide/svelte/icons/circle-question-mark";
import i_circle_x from "@lucide/svelte/icons/circle-x";
import i_clipboard from "@lucide/svelte/icons/clipboard";
import i_clock from "@lucide/svelte/icons/clock";
import i_columns_2 from "@lucide/svelte/icons/columns-2";
import i_columns_3_cog from "@lucide/svelte/icons/columns-3-cog";
import i_component from "@lucide/svelte/icons/component";
import i_copy from "@lucide/svelte/icons/copy";
import i_copy_plus from "@lucide/svelte/icons/copy-plus";
import i_download from "@lucide/svelte/icons/download";
import i_ellipsis from "@lucide/svelte/icons/ellipsis";
import i_equal from "@lucide/svelte/icons/equal";
import i_equal_not from "@lucide/svelte/icons/equal-not";
import i_eye from "@lucide/svelte/icons/eye";
import i_eye_off from "@lucide/svelte/icons/eye-off";
import i_file_text from "@lucide/svelte/icons/file-text";
import i_folder from "@lucide/svelte/icons/folder";
import i_grip_horizontal from "@lucide/svelte/icons/grip-horizontal";
import i_hard_drive_download from "@lucide/svelte/icons/hard-drive-download";
import i_inbox from "@lucide/svelte/icons/inbox";
import i_info from "@lucide/svelte/icons/info";
import i_keyboard from "@lucide/svelte/icons/keyboard";
import i_lightbulb from "@lucide/svelte/icons/lightbulb";
import i_list_tree from "@lucide/svelte/icons/list-tree";
import i_maximize from "@lucide/svelte/icons/maximize";
import i_message_circle from "@lucide/svelte/icons/message-circle";
import i_minimize from "@lucide/svelte/icons/minimize";
import i_minus from "@lucide/svelte/icons/minus";
import i_monitor from "@lucide/svelte/icons/monitor";
import i_moon from "@lucide/svelte/icons/moon";
import i_network from "@lucide/svelte/icons/network";
import i_palette from "@lucide/svelte/icons/palette";
import i_panel_left_close from "@lucide/svelte/icons/panel-left-close";
import i_panel_left_open from "@lucide/svelte/icons/panel-left-open";
import i_pencil from "@lucide/svelte/icons/pencil";
import i_percent from "@lucide/svelte/icons/percent";
import i_pin from "@lucide/svelte/icons/pin";
import i_play from "@lucide/svelte/icons/play";
import i_plus from "@lucide/svelte/icons/plus";
import i_puzzle from "@lucide/svelte/icons/puzzle";
import i_rotate_ccw from "@lucide/svelte/icons/rotate-ccw";
import i_rotate_cw from "@lucide/svelte/icons/rotate-cw";
import i_rows_3 from "@lucide/svelte/icons/rows-3";
import i_save from "@lucide/svelte/icons/save";
import i_search from "@lucide/svelte/icons/search";
import i_send from "@lucide/svelte/icons/send";
import i_settings from "@lucide/svelte/icons/settings";
import i_shield from "@lucide/svelte/icons/shield";
import i_sparkles from "@lucide/svelte/icons/sparkles";
import i_star from "@lucide/svelte/icons/star";
import i_step_forward from "@lucide/svelte/icons/step-forward";
import i_sun from "@lucide/svelte/icons/sun";
import i_table from "@lucide/svelte/icons/table";
import i_text_wrap from "@lucide/svelte/icons/text-wrap";
import i_trash from "@lucide/svelte/icons/trash";
import i_triangle_exclamation_point from "@lucide/svelte/icons/triangle-exclamation-point";
import i_upload from "@lucide/svelte/icons/upload";
import i_wand_sparkles from "@lucide/svelte/icons/wand-sparkles";
import i_wifi_off from "@lucide/svelte/icons/wifi-off";
import i_x from "@lucide/svelte/icons/x";

export type IconComponent = Component<{
    size?: number;
    color?: string;
    fill?: string;
    strokeWidth?: number;
    class?: string;
    "aria-hidden"?: "true";
}>;

export const ICONS: Record<string, IconComponent> = {
    gear: i_settings as IconComponent,
    pin: i_pin as IconComponent,
    "pin.fill": i_pin as IconComponent,
    magnifyingglass: i_search as IconComponent,
    "chart.bar": i_chart_column as IconComponent,
    "exclamationmark.triangle": i_triangle_exclamation_point as IconComponent,
    xmark: i_x as IconComponent,
    "arrow.clockwise": i_rotate_cw as IconComponent,
    "questionmark.circle": i_circle_question_mark as IconComponent,
    "square.and.arrow.down": i_save as IconComponent,
    folder: i_folder as IconComponent,
    checkmark: i_check as IconComponent,
    "info.circle": i_info as IconComponent,
    "exclamationmark.circle": i_circle_exclamation_point as IconComponent,
    "chevron.down": i_chevron_down as IconComponent,
    "chevron.right": i_chevron_right as IconComponent,
    "chevron.up": i_chevron_up as IconComponent,
    "sun.max": i_sun as IconComponent,
    moon: i_moon as IconComponent,
    desktopcomputer: i_monitor as IconComponent,
    "chevron.up.chevron.down": i_chevrons_up_down as IconComponent,
    minus: i_minus as IconComponent,
    plus: i_plus as IconComponent,
    "arrow.down.circle": i_circle_arrow_down as IconComponent,
    trash: i_trash as IconComponent,
    "customize.columns": i_columns_2 as IconComponent,
    star: i_star as IconComponent,
    "star.fill": i_star as IconComponent,
    bug: i_bug as IconComponent,
    "eye.slash": i_eye_off as IconComponent,
    eye: i_eye as IconComponent,
    clipboard: i_clipboard as IconComponent,
    "antenna.radiowaves.left.and.right": i_antenna as IconComponent,
    network: i_network as IconComponent,
    document: i_file_text as IconComponent,
    circle: i_circle as IconComponent,
    "wand.sparkles": i_wand_sparkles as IconComponent,
    "step.forward": i_step_forward as IconComponent,
    "brush.cleaning": i_brush_cleaning as IconComponent,
    "columns.setting": i_columns_3_cog as IconComponent,
    history: i_rotate_ccw as IconComponent,
    "restore.query": i_hard_drive_download as IconComponent,
    shield: i_shield as IconComponent,
    "checkmark.circle": i_circle_check as IconComponent,
    "line.3.horizontal": i_grip_horizontal as IconComponent,
    curlybraces: i_braces as IconComponent,
    "list-tree": i_list_tree as IconComponent,
    equal: i_equal as IconComponent,
    "equal-not": i_equal_not as IconComponent,
    percent: i_percent as IconComponent,
    asterisk: i_asterisk as IconComponent,
    tray: i_inbox as IconComponent,
    "doc.on.doc": i_copy as IconComponent,
    "doc.on.clipboard": i_clipboard as IconComponent,
    "plus.circle": i_circle_plus as IconComponent,
    "play.fill": i_play as IconComponent,
    "checkmark.circle.fill": i_circle_check as IconComponent,
    "xmark.circle": i_circle_x as IconComponent,
    "wand.and.rays": i_wand_sparkles as IconComponent,
    pencil: i_pencil as IconComponent,
    "panel-left-open": i_panel_left_open as IconComponent,
    "panel-left-close": i_panel_left_close as IconComponent,
    table: i_table as IconComponent,
    rows3: i_rows_3 as IconComponent,
    "message.circle": i_message_circle as IconComponent,
    lightbulb: i_lightbulb as IconComponent,
    "arrow.up.circle": i_circle_arrow_up as IconComponent,
    ellipsis: i_ellipsis as IconComponent,
    paperplane: i_send as IconComponent,
    paintpalette: i_palette as IconComponent,
    keyboard: i_keyboard as IconComponent,
    clock: i_clock as IconComponent,
    "wifi.slash": i_wifi_off as IconComponent,
    duplicate: i_copy_plus as IconComponent,
    sparkles: i_sparkles as IconComponent,
    component: i_component as IconComponent,
    puzzle: i_puzzle as IconComponent,
    "wrap-text": i_text_wrap as IconComponent,
    maximize: i_maximize as IconComponent,
    minimize: i_minimize as IconComponent,
    upload: i_upload as IconComponent,
    download: i_download as IconComponent,
    book: i_book_open as IconComponent,
};

export type IconName = keyof typeof ICONS;
