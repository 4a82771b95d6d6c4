#include "nightlog/picture/night_picture.hpp"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "monitor/record_limits.hpp"
#include "nightlog/picture/level_trace.hpp"
#include "monitor/setting_table.hpp"

namespace Nightlog {

namespace {

struct Colour {
  double R, G, B, A = 1;
};
constexpr Colour Ink{0.1, 0.1, 0.12};
constexpr Colour Soft_Ink{0.35, 0.35, 0.4};
constexpr Colour Grid_Ink{0.88, 0.88, 0.9};
constexpr Colour Level_Ink{0.12, 0.35, 0.75};
constexpr Colour Threshold_Ink{0.85, 0.15, 0.1};
constexpr Colour Detection_Ink{0.55, 0.1, 0.7};
constexpr Colour Watch_Fill{0.78, 0.9, 0.8};
constexpr Colour Manual_Fill{0.6, 0.6, 0.65};
constexpr Colour Cue_Fill{1.0, 0.75, 0.1};
constexpr Colour Beep_Fill{0.05, 0.55, 0.25};
constexpr Colour Alarm_Fill{0.85, 0.1, 0.1};
constexpr Colour Rem_Fill{0.35, 0.2, 0.7};
constexpr Colour Settings_Ink{0.3, 0.3, 0.35};
constexpr Colour Purge_Ink{0.6, 0.35, 0.1};
constexpr Colour Sensor_Ink{0.2, 0.45, 0.35};
constexpr Colour Box_Fill{0.97, 0.97, 0.98};
constexpr Colour Outside_Shade{0.5, 0.5, 0.55, 0.12};

constexpr double Left = 90;
constexpr double Right_Panel = 360;  // the summary box and the legend
constexpr double Right_Margin = 100;  // between the plot and the box: the threshold's label
constexpr double Top = 64;
constexpr double Plot_Height = 330;
constexpr double Headroom = 16;  // over the highest level, so that its dots are not on the frame
constexpr double Lane_Gap = 8;
constexpr double State_Lane = 30;
constexpr double Rem_Lane = 22;
constexpr double Press_Lane = 30;
constexpr double Highest_Level = Monitor::Highest_Level;
constexpr double Lower_Share = 0.65;  // of the plot's height, for levels 0 to the break
constexpr double Beep_Seconds = 4.5;  // the nine beeps at the end of a flash period
// The narrowest a period of the monitor's state is drawn, so that a short one (the beeps in a
// stretch of the night, an alarm stopped at once over a whole night) can still be seen. One
// width for every kind, so that a longer period is never drawn narrower than a shorter one.
constexpr double Least_Period_Width = 4;
// A picture taller than this is not drawn (cairo's image surfaces stop at 32767).
constexpr double Picture_Most_Height = 30000;

struct Cairo_Deleter {
  void operator()(cairo_surface_t* S) const { cairo_surface_destroy(S); }
  void operator()(cairo_t* C) const { cairo_destroy(C); }
  void operator()(PangoLayout* L) const { g_object_unref(L); }
  void operator()(PangoFontDescription* F) const { pango_font_description_free(F); }
};
template <typename T>
using Owned = std::unique_ptr<T, Cairo_Deleter>;

void Set(cairo_t* C, const Colour& Of) { cairo_set_source_rgba(C, Of.R, Of.G, Of.B, Of.A); }

enum class Anchor { Start, Centre, End };

// A text with its top at Y, anchored at X.
void Text(cairo_t* C, const std::string& Words, double X, double Y, const Colour& Of,
          double Size = 13, Anchor Where = Anchor::Start, bool Bold = false) {
  Owned<PangoLayout> Layout(pango_cairo_create_layout(C));
  Owned<PangoFontDescription> Font(pango_font_description_from_string(Bold ? "Sans Bold" : "Sans"));
  pango_font_description_set_absolute_size(Font.get(), Size * PANGO_SCALE);
  pango_layout_set_font_description(Layout.get(), Font.get());
  pango_layout_set_text(Layout.get(), Words.c_str(), -1);
  int Width = 0;
  int Height = 0;
  pango_layout_get_pixel_size(Layout.get(), &Width, &Height);
  double Start = X;
  if (Where == Anchor::Centre) Start -= Width / 2.0;
  if (Where == Anchor::End) Start -= Width;
  Set(C, Of);
  cairo_move_to(C, Start, Y);
  pango_cairo_show_layout(C, Layout.get());
  // The move above leaves a current point: a mark drawn next would start with a line from it.
  cairo_new_path(C);
}

void Vertical_Text(cairo_t* C, const std::string& Words, double X, double Y, const Colour& Of,
                   double Size) {
  cairo_save(C);
  cairo_translate(C, X, Y);
  cairo_rotate(C, -M_PI / 2);
  Text(C, Words, 0, 0, Of, Size);
  cairo_restore(C);
}

void Line(cairo_t* C, double X1, double Y1, double X2, double Y2, const Colour& Of, double Width,
          bool Dashed = false) {
  Set(C, Of);
  cairo_set_line_width(C, Width);
  if (Dashed) {
    const double Dash[] = {6, 4};
    cairo_set_dash(C, Dash, 2, 0);
  }
  cairo_move_to(C, X1, Y1);
  cairo_line_to(C, X2, Y2);
  cairo_stroke(C);
  cairo_set_dash(C, nullptr, 0, 0);
}

// A tick step in seconds that gives about eight to sixteen labels over the span.
long Tick_Step(double Span) {
  constexpr long Steps[] = {60, 120, 300, 600, 900, 1800, 3600, 7200, 10800};
  for (const long Step : Steps)
    if (Span / static_cast<double>(Step) <= 16) return Step;
  return 21600;
}

// A round step (1, 2 or 5 times a power of ten) that gives at most six steps over the span.
double Round_Step(double Span) {
  double Power = 1;
  while (true) {
    for (const double Factor : {1.0, 2.0, 5.0})
      if (Span / (Factor * Power) <= 6) return Factor * Power;
    Power *= 10;
  }
}

std::string Hour_Minute(long At) { return Clock_Text(At).substr(0, 5); }

struct Axis {
  double From = 0;
  double Until = 1;
  double X0 = Left;
  double Width = 1;
  double X(double At) const { return X0 + (At - From) / (Until - From) * Width; }
};

void Draw_Time_Grid(cairo_t* C, const Axis& Time, double Y_Top, double Y_Bottom) {
  const long Step = Tick_Step(Time.Until - Time.From);
  const long First = static_cast<long>(std::ceil(Time.From / static_cast<double>(Step))) * Step;
  for (long At = First; static_cast<double>(At) <= Time.Until; At += Step) {
    const double X = Time.X(static_cast<double>(At));
    Line(C, X, Y_Top, X, Y_Bottom, Grid_Ink, 1);
  }
}

void Draw_Time_Labels(cairo_t* C, const Axis& Time, double Y) {
  const long Step = Tick_Step(Time.Until - Time.From);
  const long First = static_cast<long>(std::ceil(Time.From / static_cast<double>(Step))) * Step;
  for (long At = First; static_cast<double>(At) <= Time.Until; At += Step) {
    const double X = Time.X(static_cast<double>(At));
    Line(C, X, Y - 6, X, Y, Ink, 1);
    Text(C, Hour_Minute(At), X, Y + 2, Ink, 13, Anchor::Centre);
  }
}

// The level axis: levels 0 to the break take the lower part of the height, the rest above it,
// so that the threshold and the levels around it can be read. The highest level lies Headroom
// under the top.
struct Level_Axis {
  double Top = 0;
  double Bottom = 0;
  double Break = 8;
  double Y(double Level) const {
    const double Height = Bottom - Top - Headroom;
    if (Level <= Break) return Bottom - Level / Break * Lower_Share * Height;
    return Bottom - Lower_Share * Height -
           (Level - Break) / (Highest_Level - Break) * (1 - Lower_Share) * Height;
  }
};

enum class Mark { Fill, Line, Dashed, Dot, Triangle, Hollow_Triangle, Diamond, Circle, Square, Up, Down, Cross };

struct Legend_Entry {
  std::string Name;
  Mark Shape;
  Colour Of;
};

void Draw_Mark(cairo_t* C, Mark Shape, double X, double Y, double Size, const Colour& Of) {
  Set(C, Of);
  // A mark of its own, joined to nothing drawn before it (an arc would start with a line from
  // the current point).
  cairo_new_path(C);
  switch (Shape) {
    case Mark::Fill: cairo_rectangle(C, X - Size * 1.6, Y - Size, Size * 3.2, Size * 2); cairo_fill(C); break;
    case Mark::Line: Line(C, X - Size * 1.6, Y, X + Size * 1.6, Y, Of, 2.5); break;
    case Mark::Dashed: Line(C, X - Size * 1.6, Y, X + Size * 1.6, Y, Of, 2, true); break;
    case Mark::Dot: cairo_arc(C, X, Y, Size * 0.4, 0, 2 * M_PI); cairo_fill(C); break;
    case Mark::Triangle:
      cairo_move_to(C, X - Size, Y - Size * 0.8);
      cairo_line_to(C, X + Size, Y - Size * 0.8);
      cairo_line_to(C, X, Y + Size * 0.8);
      cairo_close_path(C);
      cairo_fill(C);
      break;
    case Mark::Hollow_Triangle:
      cairo_move_to(C, X - Size, Y - Size * 0.8);
      cairo_line_to(C, X + Size, Y - Size * 0.8);
      cairo_line_to(C, X, Y + Size * 0.8);
      cairo_close_path(C);
      Set(C, {1, 1, 1});
      cairo_fill_preserve(C);
      Set(C, Of);
      cairo_set_line_width(C, 2);
      cairo_stroke(C);
      break;
    case Mark::Cross:
      cairo_set_line_width(C, 3);
      cairo_move_to(C, X - Size * 0.75, Y - Size * 0.75);
      cairo_line_to(C, X + Size * 0.75, Y + Size * 0.75);
      cairo_move_to(C, X + Size * 0.75, Y - Size * 0.75);
      cairo_line_to(C, X - Size * 0.75, Y + Size * 0.75);
      cairo_stroke(C);
      break;
    case Mark::Diamond:
      cairo_move_to(C, X, Y - Size);
      cairo_line_to(C, X + Size, Y);
      cairo_line_to(C, X, Y + Size);
      cairo_line_to(C, X - Size, Y);
      cairo_close_path(C);
      cairo_fill(C);
      break;
    case Mark::Circle:
      cairo_arc(C, X, Y, Size * 0.8, 0, 2 * M_PI);
      cairo_fill_preserve(C);
      Set(C, Ink);
      cairo_set_line_width(C, 1);
      cairo_stroke(C);
      break;
    case Mark::Square:
      cairo_rectangle(C, X - Size * 0.75, Y - Size * 0.75, Size * 1.5, Size * 1.5);
      cairo_fill_preserve(C);
      Set(C, Ink);
      cairo_set_line_width(C, 1);
      cairo_stroke(C);
      break;
    case Mark::Up:
    case Mark::Down: {
      const double Sign = Shape == Mark::Up ? 1 : -1;
      cairo_move_to(C, X - Size, Y + Sign * Size * 0.8);
      cairo_line_to(C, X + Size, Y + Sign * Size * 0.8);
      cairo_line_to(C, X, Y - Sign * Size * 0.8);
      cairo_close_path(C);
      cairo_fill_preserve(C);
      Set(C, Ink);
      cairo_set_line_width(C, 1);
      cairo_stroke(C);
      break;
    }
  }
}

double Draw_Legend(cairo_t* C, double X, double Y, const std::vector<Legend_Entry>& Entries) {
  Text(C, "Legend", X, Y, Ink, 14, Anchor::Start, true);
  double Row = Y + 24;
  const double Column_Width = (Right_Panel - 30) / 2;
  for (std::size_t I = 0; I < Entries.size(); ++I) {
    const Legend_Entry& E = Entries[I];
    const double At_X = X + static_cast<double>(I % 2) * Column_Width;
    Draw_Mark(C, E.Shape, At_X + 12, Row + 9, 6, E.Of);
    Text(C, E.Name, At_X + 28, Row, Ink, 13);
    if (I % 2 == 1 || I + 1 == Entries.size()) Row += 22;
  }
  return Row;
}

struct Press_Look {
  Mark Shape;
  Colour Of;
};
Press_Look Look_Of(Press_Kind Kind) {
  switch (Kind) {
    case Press_Kind::Answered_Cue: return {Mark::Circle, Cue_Fill};
    case Press_Kind::Stopped_Alarm: return {Mark::Square, Alarm_Fill};
    case Press_Kind::Leds_By_Hand: return {Mark::Up, Manual_Fill};
    case Press_Kind::Back_To_Watching: return {Mark::Down, Watch_Fill};
  }
  return {Mark::Dot, Ink};
}

std::string Seconds_Or_Minutes(double Seconds) {
  char Text[32];
  if (Seconds < 120)
    std::snprintf(Text, sizeof Text, "%.0f s", Seconds);
  else
    std::snprintf(Text, sizeof Text, "%.1f min", Seconds / 60);
  return Text;
}

// A picture's surface and its drawing context.
struct Canvas {
  Owned<cairo_surface_t> Surface;
  Owned<cairo_t> Context;
};

// A white canvas of the size and format that writes into Into; or why there is none.
Base::Status Open_Canvas(Picture_Format Format, double Width, double Height, Picture_File& Into,
                         Canvas& Out);

// Finishes the drawing: the context's and the surface's status, every write, then the file.
Base::Status Finish_Picture(Canvas& Drawn, Picture_Format Format, Picture_File& Into);

// A picture that could not be drawn or written whole.
Base::Failure Not_Written(std::string Message) {
  return Base::Failure{std::move(Message), Base::Exit_Failed};
}

// A span of time from X1 to X2 filled at least Least wide, on whole pixels so that a narrow
// one is a solid bar rather than a blur. Its width is its length rounded, whatever pixel it
// starts in, so that of two spans the longer is never the narrower.
void Fill_Span(cairo_t* C, double X1, double X2, double Y, double Height, double Least) {
  cairo_rectangle(C, std::round(X1), Y, std::max(std::round(X2 - X1), Least), Height);
  cairo_fill(C);
}

// The state lane: what the monitor did when, from the periods; watching is the rest. Each
// period and each beep is drawn as Next_Period and Next_Beep give them (until nothing).
template <typename Periods, typename Beeps>
void Draw_State_Lane_Of(cairo_t* C, const Axis& Time, double Y, double Height, long Start, long End,
                        Periods&& Next_Period, Beeps&& Next_Beep) {
  Set(C, Watch_Fill);
  Fill_Span(C, Time.X(static_cast<double>(Start)), Time.X(static_cast<double>(End)), Y, Height, 1);
  while (const std::optional<Period> P = Next_Period()) {
    Set(C, P->Kind == Period_Kind::Flash ? Cue_Fill : P->Kind == Period_Kind::Alarm ? Alarm_Fill
                                                                                    : Manual_Fill);
    Fill_Span(C, Time.X(static_cast<double>(P->From)), Time.X(static_cast<double>(P->Until)), Y,
              Height, Least_Period_Width);
  }
  // The beeps end the flash period: its LEDs OFF is written after them.
  Set(C, Beep_Fill);
  while (const std::optional<long> At = Next_Beep())
    Fill_Span(C, Time.X(static_cast<double>(*At) - Beep_Seconds), Time.X(static_cast<double>(*At)),
              Y + Height * 0.25, Height * 0.5, Least_Period_Width);
}

void Draw_State_Lane(cairo_t* C, const Axis& Time, double Y, double Height, long Start, long End,
                     const std::vector<Period>& Periods, const std::vector<long>& Beeps) {
  std::size_t Next_Period = 0;
  std::size_t Next_Beep = 0;
  Draw_State_Lane_Of(
      C, Time, Y, Height, Start, End,
      [&]() -> std::optional<Period> {
        if (Next_Period == Periods.size()) return std::nullopt;
        return Periods[Next_Period++];
      },
      [&]() -> std::optional<long> {
        if (Next_Beep == Beeps.size()) return std::nullopt;
        return Beeps[Next_Beep++];
      });
}

// The same from a night's records, walked as they are drawn.
void Draw_State_Lane(cairo_t* C, const Axis& Time, double Y, double Height, const Night& Of) {
  Period_Walk Periods(Of);
  Record_Walk Beeps(Of);
  Draw_State_Lane_Of(
      C, Time, Y, Height, Of.Start(), Of.End(), [&] { return Periods.Next(); },
      [&]() -> std::optional<long> {
        while (const Timed_Record* T = Beeps.Next())
          if (T->Value.Kind == Record_Kind::Event && T->Value.Event == Event_Kind::Leds_Off) return T->At;
        return std::nullopt;
      });
}


cairo_status_t Write_To(void* Closure, const unsigned char* Data, unsigned int Length) {
  return static_cast<Picture_File*>(Closure)->Write(Data, Length) ? CAIRO_STATUS_SUCCESS
                                                                  : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

std::vector<long> Beeps_Of(const Night& Of) {
  std::vector<long> Beeps;
  Record_Walk Walk(Of);
  while (const Timed_Record* T = Walk.Next())
    if (T->Value.Kind == Record_Kind::Event && T->Value.Event == Event_Kind::Leds_Off)
      Beeps.push_back(T->At);
  return Beeps;
}

std::optional<Picture_Format> Format_Of(const std::string& Path) {
  const std::size_t Dot = Path.rfind('.');
  if (Dot == std::string::npos || Path.find('/', Dot) != std::string::npos) return std::nullopt;
  std::string Extension = Path.substr(Dot + 1);
  for (char& Ch : Extension) Ch = static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
  if (Extension == "png") return Picture_Format::Png;
  if (Extension == "svg") return Picture_Format::Svg;
  if (Extension == "pdf") return Picture_Format::Pdf;
  return std::nullopt;
}

namespace {

Owned<cairo_surface_t> Make_Surface(Picture_Format Format, double Width, double Height,
                                    Picture_File& Into) {
  Owned<cairo_surface_t> Surface;
  switch (Format) {
    case Picture_Format::Png:
      Surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(Width),
                                               static_cast<int>(Height)));
      break;
    case Picture_Format::Svg:
      Surface.reset(cairo_svg_surface_create_for_stream(Write_To, &Into, Width, Height));
      break;
    case Picture_Format::Pdf:
      Surface.reset(cairo_pdf_surface_create_for_stream(Write_To, &Into, Width, Height));
      break;
  }
  return Surface;
}

Base::Status Open_Canvas(Picture_Format Format, double Width, double Height, Picture_File& Into,
                         Canvas& Out) {
  Out.Surface = Make_Surface(Format, Width, Height, Into);
  if (cairo_surface_status(Out.Surface.get()) != CAIRO_STATUS_SUCCESS)
    return Not_Written(Into.Path() + ": " +
                       cairo_status_to_string(cairo_surface_status(Out.Surface.get())));
  Out.Context.reset(cairo_create(Out.Surface.get()));
  Set(Out.Context.get(), {1, 1, 1});
  cairo_paint(Out.Context.get());
  return Base::Done{};
}

Base::Status Finish_Picture(Canvas& Done, Picture_Format Format, Picture_File& Into) {
  Owned<cairo_t>& Context = Done.Context;
  Owned<cairo_surface_t>& Surface = Done.Surface;
  const std::string& Path = Into.Path();
  cairo_show_page(Context.get());
  const cairo_status_t Drawn = cairo_status(Context.get());
  Context.reset();
  // A PDF writes its page as it is shown: a failed write is the file's to tell.
  if (!Into.Error().empty()) return Not_Written(Into.Error());
  if (Drawn != CAIRO_STATUS_SUCCESS) return Not_Written(Path + ": " + cairo_status_to_string(Drawn));
  if (Format == Picture_Format::Png) {
    const cairo_status_t Written = cairo_surface_write_to_png_stream(Surface.get(), Write_To, &Into);
    if (!Into.Error().empty()) return Not_Written(Into.Error());
    if (Written != CAIRO_STATUS_SUCCESS)
      return Not_Written(Path + ": " + cairo_status_to_string(Written));
  }
  // A PDF or SVG is only whole once the surface is finished: its last bytes go out here.
  cairo_surface_finish(Surface.get());
  if (!Into.Error().empty()) return Not_Written(Into.Error());
  const cairo_status_t Status = cairo_surface_status(Surface.get());
  if (Status != CAIRO_STATUS_SUCCESS) return Not_Written(Path + ": " + cairo_status_to_string(Status));
  return Into.Finish();
}

// The settings that differ from Before, as "Name value" one after the other.
std::string Changed_Settings(const Monitor::Settings& Before, const Monitor::Settings& After) {
  std::string Text;
  for (const Monitor::Setting_Row& Row : Monitor::Setting_Table) {
    if (Row.Value(Before) == Row.Value(After)) continue;
    Text += (Text.empty() ? "" : ", ") + std::string(Row.Name) + " " + std::to_string(Row.Value(After));
  }
  return Text.empty() ? "no change" : Text;
}

}  // namespace

namespace {

constexpr double Cue_Lane = 24;
constexpr Colour Unknown_Fill{Level_Ink.R, Level_Ink.G, Level_Ink.B, 0.22};
constexpr Colour Floor_Fill{Level_Ink.R, Level_Ink.G, Level_Ink.B, 0.5};
constexpr Colour Not_Watching_Shade{0.42, 0.42, 0.48, 0.22};
constexpr Colour Miss_Ink{0.85, 0.1, 0.1};
constexpr Colour Rem_Uncued_Fill{0.86, 0.82, 0.95};
// The settings changes the box lists one by one; the rest are counted.
constexpr std::size_t Listed_Changes = 12;

// What one pixel column of the plot holds of the level trace.
struct Column_Summary {
  int Known_Low = 1000;
  int Known_High = -1;
  int Unknown_High = -2;  // -1: up to the top of the scale
  bool Floor = false;
  bool Not_Watching = false;
};

void Take_Stretch(std::vector<Column_Summary>& Columns, const Axis& Time, const Level_Stretch& S) {
  const double X1 = Time.X(static_cast<double>(S.From)) - Time.X0;
  const double X2 = Time.X(static_cast<double>(S.Until)) - Time.X0;
  if (X2 <= 0 || X1 >= static_cast<double>(Columns.size())) return;
  const auto First = static_cast<std::size_t>(std::max(0.0, std::floor(X1)));
  const auto Last = std::min(Columns.size(), std::max(First + 1, static_cast<std::size_t>(std::ceil(X2))));
  for (std::size_t I = First; I < Last; ++I) {
    Column_Summary& C = Columns[I];
    switch (S.What) {
      case Level_Knowledge::Known:
        C.Known_Low = std::min(C.Known_Low, S.Level);
        C.Known_High = std::max(C.Known_High, S.Level);
        break;
      case Level_Knowledge::Floor: C.Floor = true; break;
      case Level_Knowledge::Unknown:
        C.Unknown_High = C.Unknown_High == -1 || S.Level < 0 ? -1 : std::max(C.Unknown_High, S.Level);
        break;
      case Level_Knowledge::Not_Watching: C.Not_Watching = true; break;
    }
  }
}

// What a night's picture shows, worked out before anything is drawn: the time axis, the
// periods, the cues and what REM made of them, the box's rows and the legend.
struct Night_View {
  Axis Time;
  Level_Axis Levels;
  // What the night holds, for the legend: its records are walked again as they are drawn.
  std::array<bool, 3> Period_Seen{};  // by Period_Kind
  bool Any_Beeps = false;
  bool Any_Cues = false;
  // The summary: the request's, else one made here (a night of many settings changes holds
  // them once).
  const Night_Summary* Given_Summary = nullptr;
  Night_Summary Made_Summary;
  const Night_Summary& Summary() const { return Given_Summary != nullptr ? *Given_Summary : Made_Summary; }
  const std::vector<Settings_Change>& Changes() const { return Summary().Settings; }
  std::vector<bool> Cue_Hit;      // with REM known, each cue by the rule the counts follow
  std::vector<bool> Period_Cued;  // each REM period: at least one hit
  std::vector<Column_Summary> Columns;  // the level trace, a pixel column each
  std::array<bool, 4> Traced{};         // by Level_Knowledge: what the trace holds where drawn
  std::array<bool, Press_Kinds> Press_Seen{};
  std::vector<std::pair<std::string, std::string>> Rows;
  std::vector<std::string> Setting_Lines;
  std::vector<Legend_Entry> Legend;
  std::string Title;
};

bool With_Sensor(const Picture_Request& R) {
  return R.Sensor != nullptr && R.Sensor->Values != nullptr && !R.Sensor->Values->empty();
}

// The stretch asked for, else the night and the recording where it reaches beyond it.
Axis Time_Axis_Of(const Picture_Request& Request) {
  const Night& Of = *Request.Of;
  Axis Time;
  Time.From = static_cast<double>(Of.Start());
  Time.Until = static_cast<double>(Of.End());
  if (Request.Window) {
    Time.From = static_cast<double>(Request.Window->From);
    Time.Until = static_cast<double>(Request.Window->Until);
  } else {
    if (With_Sensor(Request)) {
      const Sensor_Trace& S = *Request.Sensor;
      Time.From = std::min(Time.From, S.Start_At);
      Time.Until = std::max(Time.Until, S.Start_At + static_cast<double>(S.Values->size()) / S.Rate);
    }
    if (Time.Until - Time.From < 60) Time.Until = Time.From + 60;
    const double Pad = (Time.Until - Time.From) * 0.01;
    Time.From -= Pad;
    Time.Until += Pad;
  }
  Time.Width = Picture_Width - Left - Right_Panel - Right_Margin;
  return Time;
}

std::string Hours_Text(long Seconds) {
  const std::string Length = Length_Text(Seconds);
  return Length.substr(0, Length.size() - 3);
}

void Add_Box_Rows(Night_View& View, const Picture_Request& Request) {
  const Night_Summary& S = View.Summary();
  View.Rows = {
      {"time watched", Hours_Text(S.Watched) + " h"},
      {"REM detections", std::to_string(S.Detections)},
      {"cues (LEDs flashing)", std::to_string(S.Cues)},
      {"alarms", std::to_string(S.Alarms) +
                     (S.Alarms_Unstopped > 0 ? " (" + std::to_string(S.Alarms_Unstopped) + " not stopped)" : "")},
      {"median alarm to press", S.Median_Alarm_To_Press ? Seconds_Or_Minutes(*S.Median_Alarm_To_Press) : "-"},
      {"button presses", std::to_string(S.Presses)},
  };
  for (int K = 0; K < Press_Kinds; ++K) {
    const int Count = S.Presses_By_Kind[static_cast<std::size_t>(K)];
    if (Count > 0)
      View.Rows.push_back({"    " + std::string(Press_Kind_Name(static_cast<Press_Kind>(K))), std::to_string(Count)});
  }
  if (Request.Rem != nullptr) {
    const Rem_Score& Score = Request.Rem->Score;
    if (Request.Rem->Periods.empty()) {
      View.Rows.push_back({"no REM period within the night", ""});
    } else {
      View.Rows.push_back({"REM periods cued", std::to_string(Score.Rem_Periods_Cued) + " of " +
                                                   std::to_string(Score.Rem_Periods)});
    }
    View.Rows.push_back({"cues outside REM", std::to_string(Score.Cues_Outside_Rem)});
  }
  if (S.Bad_Count > 0) View.Rows.push_back({"unreadable lines", std::to_string(S.Bad_Count)});
}

// The settings at the start two a line, then the first changes one a line, then how many more.
void Add_Setting_Lines(Night_View& View) {
  const std::vector<Settings_Change>& Changes = View.Changes();
  const Monitor::Settings& First = Changes.front().Values;
  std::string Line_Text;
  for (std::size_t I = 0; I < Monitor::Setting_Count; ++I) {
    const Monitor::Setting_Row& Row = Monitor::Setting_Table[I];
    const std::string Item = std::string(Row.Name) + " " + std::to_string(Row.Value(First));
    if (I % 2 == 0) {
      Line_Text = Item;
    } else {
      View.Setting_Lines.push_back(Line_Text + ",  " + Item);
      Line_Text.clear();
    }
  }
  if (!Line_Text.empty()) View.Setting_Lines.push_back(Line_Text);
  for (std::size_t I = 1; I < Changes.size() && I <= Listed_Changes; ++I)
    View.Setting_Lines.push_back(std::to_string(I) + ". " + Hour_Minute(Changes[I].At) + " " +
                                 Changed_Settings(Changes[I - 1].Values, Changes[I].Values));
  if (Changes.size() > Listed_Changes + 1) {
    const std::size_t More = Changes.size() - 1 - Listed_Changes;
    View.Setting_Lines.push_back("and " + std::to_string(More) + (More == 1 ? " more change" : " more changes"));
  }
}

// Only what this night holds.
void Add_Legend(Night_View& View, const Picture_Request& Request) {
  std::vector<Legend_Entry>& Legend = View.Legend;
  const bool Rem = Request.Rem != nullptr;
  const std::array<bool, 4>& Traced = View.Traced;
  if (Traced[static_cast<std::size_t>(Level_Knowledge::Known)]) Legend.push_back({"level", Mark::Line, Level_Ink});
  if (Traced[static_cast<std::size_t>(Level_Knowledge::Floor)])
    Legend.push_back({"level 2 or less", Mark::Fill, Floor_Fill});
  if (Traced[static_cast<std::size_t>(Level_Knowledge::Unknown)]) Legend.push_back({"unknown", Mark::Fill, Unknown_Fill});
  if (Traced[static_cast<std::size_t>(Level_Knowledge::Not_Watching)])
    Legend.push_back({"not watching", Mark::Fill, Not_Watching_Shade});
  Legend.push_back({"REM threshold", Mark::Dashed, Threshold_Ink});
  if (View.Summary().Detections > 0) Legend.push_back({"REM detection", Mark::Triangle, Detection_Ink});
  const bool Misses = std::find(View.Cue_Hit.begin(), View.Cue_Hit.end(), false) != View.Cue_Hit.end();
  if (Rem && Misses) Legend.push_back({"detection of a miss", Mark::Hollow_Triangle, Detection_Ink});
  const auto Has = [&](Period_Kind Kind) { return View.Period_Seen[static_cast<std::size_t>(Kind)]; };
  Legend.push_back({"watching", Mark::Fill, Watch_Fill});
  if (Has(Period_Kind::Manual)) Legend.push_back({"LEDs on by hand", Mark::Fill, Manual_Fill});
  if (Has(Period_Kind::Flash)) Legend.push_back({"cue (LEDs flash)", Mark::Fill, Cue_Fill});
  if (View.Any_Beeps) Legend.push_back({"beeps", Mark::Fill, Beep_Fill});
  if (Has(Period_Kind::Alarm)) Legend.push_back({"alarm", Mark::Fill, Alarm_Fill});
  if (Rem) {
    Legend.push_back({"REM period, cued", Mark::Fill, Rem_Fill});
    if (std::find(View.Period_Cued.begin(), View.Period_Cued.end(), false) != View.Period_Cued.end())
      Legend.push_back({"REM period, uncued", Mark::Fill, Rem_Uncued_Fill});
    if (View.Any_Cues) Legend.push_back({"cue in REM (hit)", Mark::Circle, Cue_Fill});
    if (Misses) Legend.push_back({"cue outside REM (miss)", Mark::Cross, Miss_Ink});
  }
  for (int K = 0; K < Press_Kinds; ++K) {
    if (!View.Press_Seen[static_cast<std::size_t>(K)]) continue;
    const Press_Look Look = Look_Of(static_cast<Press_Kind>(K));
    Legend.push_back({"press: " + std::string(Press_Kind_Name(static_cast<Press_Kind>(K))), Look.Shape, Look.Of});
  }
  if (View.Summary().Purges < static_cast<int>(View.Changes().size()) - 1)
    Legend.push_back({"settings change", Mark::Dashed, Settings_Ink});
  if (View.Summary().Purges > 0) Legend.push_back({"log purged", Mark::Dashed, Purge_Ink});
  if (With_Sensor(Request)) Legend.push_back({"sensor (recording)", Mark::Line, Sensor_Ink});
}

std::string Title_Of(const Picture_Request& Request) {
  const Night& Of = *Request.Of;
  std::string Title = "Night " + std::to_string(Of.Number) + " of " + Request.Log_Name;
  if (!Request.Date.empty()) Title += ", " + Request.Date;
  Title += ": " + Hour_Minute(Of.Start()) + " to " + Hour_Minute(Of.End()) + " (" +
           Hours_Text(Of.End() - Of.Start()) + " h)";
  if (Request.Window)
    Title += ", drawn " + Hour_Minute(Request.Window->From) + " to " + Hour_Minute(Request.Window->Until);
  return Title;
}

// The level trace summed up a pixel column at a time, and what it holds within the stretch
// drawn.
void Add_Trace(Night_View& View, const Picture_Request& Request) {
  View.Columns.assign(static_cast<std::size_t>(std::ceil(View.Time.Width)), Column_Summary{});
  Trace_Levels(*Request.Of, View.Changes(), [&](const Level_Stretch& S) {
    Take_Stretch(View.Columns, View.Time, S);
    if (static_cast<double>(S.Until) > View.Time.From && static_cast<double>(S.From) < View.Time.Until)
      View.Traced[static_cast<std::size_t>(S.What)] = true;
  });
}

// One walk through the night's records for what the picture shows of them: the summary (unless
// given), the kinds of period, each cue a hit or a miss and each REM period cued or not by the
// scoring the box counts (a bit a cue), the presses within the stretch drawn, the beeps.
void Add_Records(Night_View& View, const Picture_Request& Request) {
  const Night& Of = *Request.Of;
  std::optional<Summary_Maker> Summary;
  if (Request.Summary == nullptr) Summary.emplace(Of);
  Period_Maker Periods(Of);
  Cue_Maker Cues;
  std::optional<Cue_Scorer> Scorer;
  if (Request.Rem != nullptr) {
    Scorer.emplace(Request.Rem->Periods);
    View.Period_Cued.assign(Request.Rem->Periods.size(), false);
  }
  Record_Walk Records(Of);
  while (const Timed_Record* Each = Records.Next()) {
    const Timed_Record& T = *Each;
    if (Summary) Summary->Take(T);
    if (const std::optional<Period> P = Periods.Take(T)) View.Period_Seen[static_cast<std::size_t>(P->Kind)] = true;
    if (const std::optional<Cue> C = Cues.Take(T)) {
      View.Any_Cues = true;
      if (Scorer) {
        const std::optional<std::size_t> Hit = Scorer->Take(*C);
        View.Cue_Hit.push_back(Hit.has_value());
        if (Hit) View.Period_Cued[*Hit] = true;
      }
    }
    if (T.Value.Kind == Record_Kind::Event && T.Value.Event == Event_Kind::Leds_Off) View.Any_Beeps = true;
    if (T.Value.Kind != Record_Kind::Button) continue;
    if (static_cast<double>(T.At) < View.Time.From || static_cast<double>(T.At) > View.Time.Until) continue;
    View.Press_Seen[static_cast<std::size_t>(Press_Kind_Of(T.Value.Mode))] = true;
  }
  if (const std::optional<Period> P = Periods.Finish()) View.Period_Seen[static_cast<std::size_t>(P->Kind)] = true;
  if (Summary)
    View.Made_Summary = std::move(*Summary).Finish();
  else
    View.Given_Summary = Request.Summary;
}

Night_View View_Of(const Picture_Request& Request) {
  Night_View View;
  View.Time = Time_Axis_Of(Request);
  Add_Records(View, Request);
  Add_Trace(View, Request);
  View.Levels.Top = Top;
  View.Levels.Bottom = Top + Plot_Height;
  int Highest_Threshold = 0;
  for (const Settings_Change& S : View.Changes()) Highest_Threshold = std::max<int>(Highest_Threshold, S.Values.Rem_Threshold);
  View.Levels.Break = std::clamp(Highest_Threshold + 5.0, 8.0, 40.0);
  Add_Box_Rows(View, Request);
  Add_Setting_Lines(View);
  Add_Legend(View, Request);
  View.Title = Title_Of(Request);
  return View;
}

// What the picture is drawn with.
struct Drawing {
  cairo_t* C;
  const Picture_Request& Request;
  const Night_View& View;
  double Right() const { return Left + View.Time.Width; }
  double X(double At) const { return View.Time.X(At); }
};

// The plot and the lanes clipped to the time axis while Draw runs.
template <typename Draw>
void Clipped(const Drawing& D, double Y, double Height, Draw&& Do) {
  cairo_save(D.C);
  cairo_rectangle(D.C, Left, Y, D.View.Time.Width, Height);
  cairo_clip(D.C);
  Do();
  cairo_restore(D.C);
}

void Draw_Monitor_Lane(const Drawing& D, double Y, double Height) {
  Clipped(D, Y, Height, [&] {
    Draw_State_Lane(D.C, D.View.Time, Y, Height, *D.Request.Of);
  });
}

void Draw_Rem_Lane(const Drawing& D, double Y, double Height) {
  cairo_t* C = D.C;
  Set(C, {0.95, 0.95, 0.97});
  cairo_rectangle(C, Left, Y, D.View.Time.Width, Height);
  cairo_fill(C);
  Clipped(D, Y, Height, [&] {
    const std::vector<Rem_Period>& Periods = D.Request.Rem->Periods;
    for (std::size_t I = 0; I < Periods.size(); ++I) {
      const bool Cued = I < D.View.Period_Cued.size() && D.View.Period_Cued[I];
      Set(C, Cued ? Rem_Fill : Rem_Uncued_Fill);
      const double X1 = D.X(Periods[I].From);
      const double X2 = D.X(Periods[I].Until);
      Fill_Span(C, X1, X2, Y, Height, Least_Period_Width);
      if (Cued) continue;
      // Uncued: framed, and named where there is room.
      Set(C, Rem_Fill);
      cairo_set_line_width(C, 1);
      cairo_rectangle(C, std::round(X1) + 0.5, Y + 0.5, std::max(std::round(X2 - X1), Least_Period_Width) - 1, Height - 1);
      cairo_stroke(C);
      if (X2 - X1 > 56) Text(C, "uncued", (X1 + X2) / 2, Y + 3, Rem_Fill, 11, Anchor::Centre, true);
    }
  });
}

// Each cue at its LEDs ON: a hit or a miss.
void Draw_Cue_Lane(const Drawing& D, double Y, double Height) {
  Line(D.C, Left, Y + Height / 2, D.Right(), Y + Height / 2, Grid_Ink, 1);
  Cue_Walk Cues(*D.Request.Of);
  for (std::size_t I = 0; const std::optional<Cue> Each = Cues.Next(); ++I) {
    const double X = D.X(static_cast<double>(Each->Leds_On_At));
    if (X < Left - 1 || X > D.Right() + 1) continue;
    const bool Hit = I < D.View.Cue_Hit.size() && D.View.Cue_Hit[I];
    Draw_Mark(D.C, Hit ? Mark::Circle : Mark::Cross, X, Y + Height / 2, 7, Hit ? Cue_Fill : Miss_Ink);
  }
}

// The presses, each by what it did, in a row of their own where nothing hides them.
void Draw_Press_Lane(const Drawing& D, double Y, double Height) {
  Line(D.C, Left, Y + Height / 2, D.Right(), Y + Height / 2, Grid_Ink, 1);
  Record_Walk Records(*D.Request.Of);
  while (const Timed_Record* T = Records.Next()) {
    if (T->Value.Kind != Record_Kind::Button) continue;
    const double X = D.X(static_cast<double>(T->At));
    if (X < Left - 1 || X > D.Right() + 1) continue;
    const Press_Look Look = Look_Of(Press_Kind_Of(T->Value.Mode));
    Draw_Mark(D.C, Look.Shape, X, Y + Height / 2, 7, Look.Of);
  }
}

bool Always(const Picture_Request&) { return true; }
bool Rem_Known(const Picture_Request& R) { return R.Rem != nullptr; }

// The lanes under the plot, top to bottom: a new lane is a row here.
struct Lane {
  const char* Name;
  double Height;
  bool (*Shown)(const Picture_Request&);
  void (*Draw)(const Drawing&, double Y, double Height);
};
constexpr Lane Lanes[] = {
    {"monitor", State_Lane, Always, Draw_Monitor_Lane},
    {"REM", Rem_Lane, Rem_Known, Draw_Rem_Lane},
    {"cues", Cue_Lane, Rem_Known, Draw_Cue_Lane},
    {"presses", Press_Lane, Always, Draw_Press_Lane},
};

double Lanes_Height(const Picture_Request& Request) {
  double Height = 0;
  for (const Lane& L : Lanes)
    if (L.Shown(Request)) Height += L.Height + Lane_Gap;
  return Height;
}

// Gives the lanes' bottom.
double Draw_Lanes(const Drawing& D, double Y) {
  for (const Lane& L : Lanes) {
    if (!L.Shown(D.Request)) continue;
    L.Draw(D, Y, L.Height);
    Text(D.C, L.Name, Left - 8, Y + L.Height / 2 - 8, Ink, 12, Anchor::End);
    Y += L.Height + Lane_Gap;
  }
  return Y - Lane_Gap;
}

// The level as the log lets it be known, a pixel column at a time so that a night of any
// length draws alike: not watching shaded, unknown as a light band up to the most it can have
// been, the floor as a band to level 2, the known level as a line.
void Draw_Level_Trace(const Drawing& D) {
  cairo_t* C = D.C;
  const Level_Axis& Levels = D.View.Levels;
  const std::vector<Column_Summary>& Columns = D.View.Columns;
  auto Each = [&](const Colour& Of, auto&& Span) {
    Set(C, Of);
    for (std::size_t I = 0; I < Columns.size(); ++I) {
      double Y1 = 0;
      double Y2 = 0;
      if (!Span(Columns[I], Y1, Y2)) continue;
      cairo_rectangle(C, Left + static_cast<double>(I), Y1, 1, Y2 - Y1);
    }
    cairo_fill(C);
  };
  Each(Not_Watching_Shade, [&](const Column_Summary& S, double& Y1, double& Y2) {
    Y1 = Top;
    Y2 = Levels.Bottom;
    return S.Not_Watching;
  });
  Each(Unknown_Fill, [&](const Column_Summary& S, double& Y1, double& Y2) {
    Y1 = S.Unknown_High < 0 ? Top : Levels.Y(S.Unknown_High);
    Y2 = Levels.Bottom;
    return S.Unknown_High > -2;
  });
  Each(Floor_Fill, [&](const Column_Summary& S, double& Y1, double& Y2) {
    Y1 = Levels.Y(Level_Floor);
    Y2 = Levels.Bottom;
    return S.Floor;
  });
  Each(Level_Ink, [&](const Column_Summary& S, double& Y1, double& Y2) {
    Y1 = Levels.Y(S.Known_High) - 1.25;
    Y2 = Levels.Y(S.Known_Low) + 1.25;
    return S.Known_High >= 0;
  });
}

void Draw_Level_Grid(const Drawing& D) {
  cairo_t* C = D.C;
  const Level_Axis& Levels = D.View.Levels;
  // Every level to the break (or every other), then tens.
  const int Lower_Step = Levels.Break <= 12 ? 1 : Levels.Break <= 24 ? 2 : 5;
  for (int Level = 0; Level <= Monitor::Highest_Level; ++Level) {
    const bool Lower = Level <= Levels.Break && Level % Lower_Step == 0;
    const bool Upper = Level > Levels.Break + 3 && Level % 10 == 0;
    if (!Lower && !Upper) continue;
    const double Y = Levels.Y(Level);
    Line(C, Left, Y, D.Right(), Y, Grid_Ink, 1);
    Text(C, std::to_string(Level), Left - 8, Y - 8, Ink, 12, Anchor::End);
  }
  // The break between the two scales, with a break mark on the axis: two short slants.
  const double Break_Y = Levels.Y(Levels.Break);
  Line(C, Left, Break_Y, D.Right(), Break_Y, Soft_Ink, 1, true);
  for (const double Dy : {-3.0, 3.0}) Line(C, Left - 6, Break_Y + Dy + 3, Left + 6, Break_Y + Dy - 3, Ink, 1.5);
  Vertical_Text(C, "activity level", 22, Top + Plot_Height / 2 + 48, Ink, 14);
}

// The threshold in force, a step line from each settings change, and named at the right end.
void Draw_Threshold(const Drawing& D) {
  cairo_t* C = D.C;
  const std::vector<Settings_Change>& Changes = D.View.Changes();
  auto Y_Of = [&](const Settings_Change& S) {
    return D.View.Levels.Y(std::clamp<double>(S.Values.Rem_Threshold, 0, Highest_Level));
  };
  Clipped(D, Top - 20, Plot_Height + 20, [&] {
    for (std::size_t I = 0; I < Changes.size(); ++I) {
      const double From = D.X(static_cast<double>(Changes[I].At));
      const bool Last = I + 1 == Changes.size();
      const double Until = D.X(static_cast<double>(Last ? D.Request.Of->End() : Changes[I + 1].At));
      Line(C, From, Y_Of(Changes[I]), Until, Y_Of(Changes[I]), Threshold_Ink, 2.5, true);
      if (!Last) Line(C, Until, Y_Of(Changes[I]), Until, Y_Of(Changes[I + 1]), Threshold_Ink, 2.5, true);
    }
  });
  const double Y = Y_Of(Changes.back());
  Line(C, D.Right() + 2, Y, D.Right() + 8, Y, Threshold_Ink, 2.5);
  Text(C, "REM", D.Right() + 10, Y - 22, Threshold_Ink, 12, Anchor::Start, true);
  Text(C, "threshold " + std::to_string(Changes.back().Values.Rem_Threshold), D.Right() + 10, Y - 8,
       Threshold_Ink, 12, Anchor::Start, true);
}

// Detections on top (hollow where its cue missed REM), settings changes and purges as lines
// numbered as the box lists them.
void Draw_Record_Marks(const Drawing& D) {
  cairo_t* C = D.C;
  // The detections' times of the misses, each second once: no more of them than the night
  // has seconds.
  std::vector<long> Missed;
  if (!D.View.Cue_Hit.empty()) {
    Cue_Walk Cues(*D.Request.Of);
    for (std::size_t I = 0; I < D.View.Cue_Hit.size(); ++I) {
      const std::optional<Cue> Each = Cues.Next();
      if (!Each) break;
      if (D.View.Cue_Hit[I] || !Each->Detected_At) continue;
      if (Missed.empty() || Missed.back() != *Each->Detected_At) Missed.push_back(*Each->Detected_At);
    }
  }
  std::sort(Missed.begin(), Missed.end());
  Missed.erase(std::unique(Missed.begin(), Missed.end()), Missed.end());
  Clipped(D, Top - 20, Plot_Height + 20, [&] {
    std::size_t Change_Number = 0;
    Record_Walk Records(*D.Request.Of);
    while (const Timed_Record* Each = Records.Next()) {
      const Timed_Record& T = *Each;
      const double X = D.X(static_cast<double>(T.At));
      const Record& R = T.Value;
      if (R.Kind == Record_Kind::Event && R.Event == Event_Kind::Rem_Detected) {
        Line(C, X, Top, X, D.View.Levels.Bottom, {Detection_Ink.R, Detection_Ink.G, Detection_Ink.B, 0.35}, 1);
        const bool Miss = std::binary_search(Missed.begin(), Missed.end(), T.At);
        Draw_Mark(C, Miss ? Mark::Hollow_Triangle : Mark::Triangle, X, Top - 8, 6, Detection_Ink);
      } else if (R.Kind == Record_Kind::Limits || R.Kind == Record_Kind::Purge) {
        ++Change_Number;
        const Colour& Of = R.Kind == Record_Kind::Purge ? Purge_Ink : Settings_Ink;
        Line(C, X, Top, X, D.View.Levels.Bottom, Of, 1.2, true);
        if (Change_Number <= Listed_Changes)
          Text(C, std::to_string(Change_Number), X + 3, Top + 1, Of, 11, Anchor::Start, true);
      }
    }
  });
}

void Draw_Level_Plot(const Drawing& D) {
  Draw_Level_Grid(D);
  Clipped(D, Top, Plot_Height, [&] {
    Draw_Time_Grid(D.C, D.View.Time, Top, D.View.Levels.Bottom);
    Draw_Level_Trace(D);
  });
  Draw_Threshold(D);
  Draw_Record_Marks(D);
  Set(D.C, Ink);
  cairo_set_line_width(D.C, 1.5);
  cairo_rectangle(D.C, Left, Top, D.View.Time.Width, Plot_Height);
  cairo_stroke(D.C);
}

// The raw sensor of a recording below the lanes, on the same time axis.
void Draw_Sensor_Panel(const Drawing& D, double S_Top) {
  cairo_t* C = D.C;
  const Sensor_Trace& Sensor = *D.Request.Sensor;
  const std::vector<Pc::Integer>& V = *Sensor.Values;
  const double S_Height = Sensor_Panel_Height - 90;
  const double S_Bottom = S_Top + S_Height;
  // The axis holds the readings and the valid window around them, in round steps.
  const auto [Low_It, High_It] = std::minmax_element(V.begin(), V.end());
  const double Lowest = std::min<double>(*Low_It, Monitor::Lowest_Reading - 3);
  const double Highest = std::max<double>(*High_It, Monitor::Highest_Reading + 1);
  const double Step = Round_Step(Highest - Lowest);
  const double Low = std::floor(Lowest / Step) * Step;
  const double High = std::ceil(Highest / Step) * Step;
  auto Y_Sensor = [&](double Value) { return S_Bottom - (Value - Low) / (High - Low) * S_Height; };
  Draw_Time_Grid(C, D.View.Time, S_Top, S_Bottom);
  for (double Tick = Low; Tick <= High; Tick += Step) {
    const double Y = Y_Sensor(Tick);
    if (Tick > Low && Tick < High) Line(C, Left, Y, D.Right(), Y, Grid_Ink, 1);
    Line(C, Left - 5, Y, Left, Y, Ink, 1);
    Text(C, std::to_string(static_cast<long>(Tick)), Left - 8, Y - 8, Ink, 12, Anchor::End);
  }
  // Outside the valid readings, faintly shaded; the window's edges named in the margin.
  const double Valid_Top = Y_Sensor(Monitor::Highest_Reading + 0.5);
  const double Valid_Bottom = Y_Sensor(Monitor::Lowest_Reading - 0.5);
  Set(C, Outside_Shade);
  cairo_rectangle(C, Left, S_Top, D.View.Time.Width, Valid_Top - S_Top);
  cairo_rectangle(C, Left, Valid_Bottom, D.View.Time.Width, S_Bottom - Valid_Bottom);
  cairo_fill(C);
  Line(C, Left, Valid_Top, D.Right(), Valid_Top, Soft_Ink, 1, true);
  Line(C, Left, Valid_Bottom, D.Right(), Valid_Bottom, Soft_Ink, 1, true);
  Text(C, std::to_string(Monitor::Highest_Reading), D.Right() + 6, Valid_Top - 8, Soft_Ink, 12);
  Text(C, std::to_string(Monitor::Lowest_Reading), D.Right() + 6, Valid_Bottom - 8, Soft_Ink, 12);
  Text(C, "valid", D.Right() + 6, (Valid_Top + Valid_Bottom) / 2 - 16, Soft_Ink, 12);
  Text(C, "readings", D.Right() + 6, (Valid_Top + Valid_Bottom) / 2, Soft_Ink, 12);
  // Per pixel column the lowest and highest sample: the whole trace at any length.
  Set(C, Sensor_Ink);
  cairo_set_line_width(C, 1);
  const Axis& Time = D.View.Time;
  for (long Column = 0; Column < static_cast<long>(Time.Width); ++Column) {
    const double From = Time.From + (Time.Until - Time.From) * static_cast<double>(Column) / Time.Width;
    const double Until = Time.From + (Time.Until - Time.From) * static_cast<double>(Column + 1) / Time.Width;
    const double First = std::max(0.0, std::ceil((From - Sensor.Start_At) * Sensor.Rate));
    const double Last = std::min(static_cast<double>(V.size()), std::ceil((Until - Sensor.Start_At) * Sensor.Rate));
    if (Last <= First) continue;
    const auto [Lo, Hi] = std::minmax_element(V.begin() + static_cast<std::ptrdiff_t>(First),
                                              V.begin() + static_cast<std::ptrdiff_t>(Last));
    const double X = Left + static_cast<double>(Column) + 0.5;
    cairo_move_to(C, X, Y_Sensor(*Lo) + 0.5);
    cairo_line_to(C, X, Y_Sensor(*Hi) - 0.5);
  }
  cairo_stroke(C);
  Set(C, Ink);
  cairo_set_line_width(C, 1.5);
  cairo_rectangle(C, Left, S_Top, Time.Width, S_Height);
  cairo_stroke(C);
  Vertical_Text(C, "sensor", 22, S_Top + S_Height / 2 + 25, Ink, 14);
  Draw_Time_Labels(C, Time, S_Bottom + 8);
}

constexpr double Box_Row_Height = 21;
constexpr double Setting_Line_Height = 17;

double Box_Height(const Night_View& View) {
  return 34 + static_cast<double>(View.Rows.size()) * Box_Row_Height + 30 +
         static_cast<double>(View.Setting_Lines.size()) * Setting_Line_Height + 10;
}

// Press names are long: one a row; the others two a row.
bool Long_Entry(const Legend_Entry& E) { return E.Name.size() > 18; }

double Legend_Height(const Night_View& View) {
  const auto Long = static_cast<std::size_t>(std::count_if(View.Legend.begin(), View.Legend.end(), Long_Entry));
  const std::size_t Short = View.Legend.size() - Long;
  return 24 + static_cast<double>((Short + 1) / 2 + Long) * 22;
}

// The box of the night's counts and settings, the legend under it.
void Draw_Box_And_Legend(const Drawing& D) {
  cairo_t* C = D.C;
  const Night_View& View = D.View;
  const double Box_X = Picture_Width - Right_Panel;
  const double Box_W = Right_Panel - 16;
  const double Box_H = Box_Height(View);
  Set(C, Box_Fill);
  cairo_rectangle(C, Box_X, Top - 24, Box_W, Box_H);
  cairo_fill_preserve(C);
  Set(C, Soft_Ink);
  cairo_set_line_width(C, 1);
  cairo_stroke(C);
  double Row_Y = Top - 16;
  Text(C, "The night", Box_X + 12, Row_Y, Ink, 15, Anchor::Start, true);
  Row_Y += 26;
  for (const auto& [Name, Value] : View.Rows) {
    Text(C, Name, Box_X + 12, Row_Y, Ink, 14);
    Text(C, Value, Box_X + Box_W - 12, Row_Y, Ink, 14, Anchor::End, true);
    Row_Y += Box_Row_Height;
  }
  Row_Y += 6;
  Text(C, View.Changes().size() > 1 ? "settings at the start, then changes" : "settings", Box_X + 12, Row_Y,
       Ink, 13, Anchor::Start, true);
  Row_Y += 20;
  for (const std::string& L : View.Setting_Lines) {
    Text(C, L, Box_X + 12, Row_Y, Settings_Ink, 11.5);
    Row_Y += Setting_Line_Height;
  }
  std::vector<Legend_Entry> Short;
  std::vector<Legend_Entry> Long;
  for (const Legend_Entry& E : View.Legend) (Long_Entry(E) ? Long : Short).push_back(E);
  double Legend_Y = Draw_Legend(C, Box_X + 4, Top - 24 + Box_H + 14, Short);
  for (const Legend_Entry& E : Long) {
    Draw_Mark(C, E.Shape, Box_X + 16, Legend_Y + 9, 6, E.Of);
    Text(C, E.Name, Box_X + 32, Legend_Y, Ink, 13);
    Legend_Y += 22;
  }
}

double Picture_Height(const Picture_Request& Request, const Night_View& View) {
  const double Lanes_Bottom = Top + Plot_Height + Lane_Gap + Lanes_Height(Request) + 50;
  return std::max(Lanes_Bottom, Top - 24 + Box_Height(View) + 14 + Legend_Height(View)) + 12 +
         (With_Sensor(Request) ? Sensor_Panel_Height : 0);
}

}  // namespace

Picture_Texts Picture_Texts_Of(const Picture_Request& Request) {
  const Night_View View = View_Of(Request);
  Picture_Texts Texts;
  Texts.Title = View.Title;
  for (const auto& [Name, Value] : View.Rows) Texts.Box.push_back(Value.empty() ? Name : Name + ": " + Value);
  Texts.Settings = View.Setting_Lines;
  for (const Legend_Entry& E : View.Legend) Texts.Legend.push_back(E.Name);
  return Texts;
}

Base::Status Draw_Night(const Picture_Request& Request, Picture_File& Into, Picture_Format Format) {
  const Night_View View = View_Of(Request);
  const double Height = Picture_Height(Request, View);
  if (!Into.Error().empty()) return Not_Written(Into.Error());
  if (Height > Picture_Most_Height)
    return Not_Written(Into.Path() + ": the picture would be " +
                       std::to_string(static_cast<long>(Height)) + " pixels high, more than " +
                       std::to_string(static_cast<long>(Picture_Most_Height)));
  Canvas Picture;
  if (Base::Status Opened = Open_Canvas(Format, Picture_Width, Height, Into, Picture); !Opened.Ok())
    return Opened;
  const Drawing D{Picture.Context.get(), Request, View};
  // The title: the night, its date when known, its span.
  Text(D.C, View.Title, Left, 16, Ink, 20, Anchor::Start, true);
  Draw_Level_Plot(D);
  const double Lanes_Bottom = Draw_Lanes(D, View.Levels.Bottom + Lane_Gap);
  Draw_Time_Labels(D.C, View.Time, Lanes_Bottom + 8);
  Text(D.C, "clock time", Left + View.Time.Width / 2, Lanes_Bottom + 28, Ink, 13, Anchor::Centre);
  if (With_Sensor(Request)) Draw_Sensor_Panel(D, Height - Sensor_Panel_Height + 20);
  Draw_Box_And_Legend(D);
  return Finish_Picture(Picture, Format, Into);
}

namespace {

constexpr double Overview_Name_Width = 150;
constexpr double Overview_Counts_Width = 330;
constexpr double Overview_Most_Height = 8000;
constexpr double Overview_Least_Row = 4;
constexpr double Overview_Most_Row = 30;
constexpr double Overview_Top_Band = 70;
constexpr double Overview_Bottom_Band = 50;
constexpr long Noon = 12L * 3600;
constexpr const char* Counts_Layout = "%6s  %4s  %6s  %7s";

// A night's times as seconds since the noon before its evening, so that nights lie over each
// other on one clock axis whether they begin before or after midnight.
long Since_Noon(long At, long Night_Start) {
  return Night_Start >= Noon ? At - Noon : At + Noon;
}

// The clock axis over the nights drawn, in whole hours either side.
Axis Overview_Axis(const std::vector<Overview_Row>& Rows, std::size_t First) {
  Axis Time;
  Time.From = 1e18;
  Time.Until = -1e18;
  for (std::size_t I = First; I < Rows.size(); ++I) {
    Time.From = std::min<double>(Time.From, static_cast<double>(Since_Noon(Rows[I].Start, Rows[I].Start)));
    Time.Until = std::max<double>(Time.Until, static_cast<double>(Since_Noon(Rows[I].End, Rows[I].Start)));
  }
  if (Rows.empty()) {
    Time.From = 10 * 3600;
    Time.Until = 20 * 3600;
  }
  Time.From = std::floor(Time.From / 3600) * 3600;
  Time.Until = std::max(Time.From + 3600, std::ceil(Time.Until / 3600) * 3600);
  Time.X0 = Overview_Name_Width;
  Time.Width = Picture_Width - Overview_Name_Width - Overview_Counts_Width;
  return Time;
}

// The counts in columns, in a fixed-width font.
void Mono(cairo_t* C, const char* Words, double Y, const Colour& Of) {
  Owned<PangoLayout> Layout(pango_cairo_create_layout(C));
  Owned<PangoFontDescription> Font(pango_font_description_from_string("Monospace"));
  pango_font_description_set_absolute_size(Font.get(), 13 * PANGO_SCALE);
  pango_layout_set_font_description(Layout.get(), Font.get());
  pango_layout_set_text(Layout.get(), Words, -1);
  Set(C, Of);
  cairo_move_to(C, Picture_Width - Overview_Counts_Width + 16, Y);
  pango_cairo_show_layout(C, Layout.get());
  cairo_new_path(C);
}

// The title, the hour lines and their labels.
void Draw_Overview_Frame(cairo_t* C, const std::vector<Overview_Row>& Rows, std::size_t First,
                         const std::string& Log_Name, const Axis& Time, double Height) {
  std::string Title = "Every night of " + Log_Name + " (" + std::to_string(Rows.size()) +
                      (Rows.size() == 1 ? " night)" : " nights)");
  if (First > 0) Title += ", the last " + std::to_string(Rows.size() - First) + " drawn";
  Text(C, Title, 16, 14, Ink, 20, Anchor::Start, true);
  // The log holds clock times only: which dates are known, and from what.
  const bool Last_Dated = !Rows.empty() && !Rows.back().Date.empty();
  Text(C, Last_Dated ? "dates: the last night's from the log file's time; the log gives no other"
                     : "dates: not known (the log holds clock times only)",
       16, 40, Soft_Ink, 12);
  const double Grid_Top = Overview_Top_Band - 6;
  const double Grid_Bottom = Height - Overview_Bottom_Band + 4;
  for (double At = Time.From; At <= Time.Until; At += 3600) {
    const double X = Time.X(At);
    Line(C, X, Grid_Top, X, Grid_Bottom, Grid_Ink, 1);
    Text(C, Hour_Minute(static_cast<long>(At) + Noon), X, Grid_Bottom + 4, Ink, 12, Anchor::Centre);
  }
  Text(C, "clock time", Time.X0 + Time.Width / 2, Grid_Bottom + 22, Ink, 13, Anchor::Centre);
}

// One night's row: its lane moved onto the common axis, and where there is room its name,
// date and counts.
void Draw_Overview_Row(cairo_t* C, const Overview_Row& R, const Axis& Time, double Y, double Row_H) {
  const long Shift = Since_Noon(R.Start, R.Start) - R.Start;
  Axis Own = Time;
  Own.From = Time.From - static_cast<double>(Shift);
  Own.Until = Time.Until - static_cast<double>(Shift);
  if (R.Walked)
    Draw_State_Lane(C, Own, Y + Row_H * 0.15, Row_H * 0.7, *R.Walked);
  else
    Draw_State_Lane(C, Own, Y + Row_H * 0.15, Row_H * 0.7, R.Start, R.End, R.Periods, R.Beeps);
  if (Row_H < 14) return;
  const std::string Name = "Night " + std::to_string(R.Number) + "  " + Hour_Minute(R.Start);
  if (R.Date.empty() || Row_H < 26) {
    Text(C, Name, 12, Y + Row_H / 2 - 8, Ink, 13);
  } else {
    Text(C, Name, 12, Y + Row_H / 2 - 14, Ink, 13);
    Text(C, R.Date, 12, Y + Row_H / 2, Soft_Ink, 11);
  }
  char Counts[96];
  const std::string Length = Length_Text(R.End - R.Start);
  std::snprintf(Counts, sizeof Counts, Counts_Layout, Length.substr(0, Length.size() - 3).c_str(),
                std::to_string(R.Summary.Cues).c_str(), std::to_string(R.Summary.Alarms).c_str(),
                std::to_string(R.Summary.Presses).c_str());
  Mono(C, Counts, Y + Row_H / 2 - 9, Ink);
}

// A legend of the lane's colours, in one line at the top right.
void Draw_Overview_Legend(cairo_t* C, const std::vector<Overview_Row>& Rows) {
  bool Has[3] = {false, false, false};
  bool Any_Beeps = false;
  for (const Overview_Row& R : Rows) {
    for (const Period& P : R.Periods) Has[static_cast<int>(P.Kind)] = true;
    Any_Beeps = Any_Beeps || !R.Beeps.empty();
    if (!R.Walked) continue;
    Period_Walk Periods(*R.Walked);
    while (const std::optional<Period> P = Periods.Next()) Has[static_cast<int>(P->Kind)] = true;
    Record_Walk Records(*R.Walked);
    while (const Timed_Record* T = Records.Next())
      Any_Beeps = Any_Beeps || (T->Value.Kind == Record_Kind::Event && T->Value.Event == Event_Kind::Leds_Off);
  }
  std::vector<Legend_Entry> Legend = {{"watching", Mark::Fill, Watch_Fill}};
  if (Has[static_cast<int>(Period_Kind::Manual)]) Legend.push_back({"LEDs by hand", Mark::Fill, Manual_Fill});
  if (Has[static_cast<int>(Period_Kind::Flash)]) Legend.push_back({"cue", Mark::Fill, Cue_Fill});
  if (Any_Beeps) Legend.push_back({"beeps", Mark::Fill, Beep_Fill});
  if (Has[static_cast<int>(Period_Kind::Alarm)]) Legend.push_back({"alarm", Mark::Fill, Alarm_Fill});
  double X = Picture_Width - 640;
  for (const Legend_Entry& E : Legend) {
    Draw_Mark(C, E.Shape, X + 12, 26, 6, E.Of);
    Text(C, E.Name, X + 28, 17, Ink, 13);
    X += 40 + static_cast<double>(E.Name.size()) * 8;
  }
}

}  // namespace

Base::Status Draw_Overview(const std::vector<Overview_Row>& Rows, const std::string& Log_Name,
                          Picture_File& Into, Picture_Format Format) {
  if (!Into.Error().empty()) return Not_Written(Into.Error());
  // Every night a row; a log of very many nights gives its last ones that still fit.
  const double Row_H = std::clamp(Overview_Most_Height / std::max<double>(1, static_cast<double>(Rows.size())),
                                  Overview_Least_Row, Overview_Most_Row);
  const auto Fit = static_cast<std::size_t>(Overview_Most_Height / Row_H);
  const std::size_t First = Rows.size() > Fit ? Rows.size() - Fit : 0;
  const double Height = Overview_Top_Band + Row_H * static_cast<double>(Rows.size() - First) + Overview_Bottom_Band;
  const Axis Time = Overview_Axis(Rows, First);
  Canvas Picture;
  if (Base::Status Opened = Open_Canvas(Format, Picture_Width, Height, Into, Picture); !Opened.Ok())
    return Opened;
  cairo_t* C = Picture.Context.get();
  Draw_Overview_Frame(C, Rows, First, Log_Name, Time, Height);
  if (Row_H >= 14) {
    char Header[96];
    std::snprintf(Header, sizeof Header, Counts_Layout, "length", "cues", "alarms", "presses");
    Mono(C, Header, Overview_Top_Band - 26, Soft_Ink);
  }
  for (std::size_t I = First; I < Rows.size(); ++I)
    Draw_Overview_Row(C, Rows[I], Time, Overview_Top_Band + Row_H * static_cast<double>(I - First), Row_H);
  Draw_Overview_Legend(C, Rows);
  return Finish_Picture(Picture, Format, Into);
}

}  // namespace Nightlog
