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
constexpr Colour Cue_Shade{1.0, 0.8, 0.2, 0.22};
constexpr Colour Alarm_Shade{0.9, 0.2, 0.2, 0.16};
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
// stretch of the night, an alarm stopped at once over a whole night) can still be seen.
constexpr double Least_Period_Width = 3;
constexpr double Least_Beep_Width = 4;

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

enum class Mark { Fill, Line, Dashed, Dot, Triangle, Diamond, Circle, Square, Up, Down };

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
// one is a solid bar rather than a blur.
void Fill_Span(cairo_t* C, double X1, double X2, double Y, double Height, double Least) {
  const double From = std::floor(X1);
  const double Until = std::max(std::ceil(X2), From + Least);
  cairo_rectangle(C, From, Y, Until - From, Height);
  cairo_fill(C);
}

// The state lane: what the monitor did when, from the periods; watching is the rest.
void Draw_State_Lane(cairo_t* C, const Axis& Time, double Y, double Height, long Start, long End,
                     const std::vector<Period>& Periods, const std::vector<long>& Beeps) {
  Set(C, Watch_Fill);
  Fill_Span(C, Time.X(static_cast<double>(Start)), Time.X(static_cast<double>(End)), Y, Height, 1);
  for (const Period& P : Periods) {
    Set(C, P.Kind == Period_Kind::Flash ? Cue_Fill : P.Kind == Period_Kind::Alarm ? Alarm_Fill
                                                                                  : Manual_Fill);
    Fill_Span(C, Time.X(static_cast<double>(P.From)), Time.X(static_cast<double>(P.Until)), Y,
              Height, Least_Period_Width);
  }
  Set(C, Beep_Fill);
  for (const long At : Beeps)
    Fill_Span(C, Time.X(static_cast<double>(At)), Time.X(static_cast<double>(At) + Beep_Seconds),
              Y + Height * 0.25, Height * 0.5, Least_Beep_Width);
}


cairo_status_t Write_To(void* Closure, const unsigned char* Data, unsigned int Length) {
  return static_cast<Picture_File*>(Closure)->Write(Data, Length) ? CAIRO_STATUS_SUCCESS
                                                                  : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

std::vector<long> Beeps_Of(const Night& Of) {
  std::vector<long> Beeps;
  for (const Timed_Record& T : Of.Records)
    if (T.Value.Kind == Record_Kind::Event && T.Value.Event == Event_Kind::Leds_Off)
      Beeps.push_back(T.At);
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
  if (Drawn != CAIRO_STATUS_SUCCESS) return Not_Written(Path + ": " + cairo_status_to_string(Drawn));
  if (Format == Picture_Format::Png) {
    const cairo_status_t Written = cairo_surface_write_to_png_stream(Surface.get(), Write_To, &Into);
    if (!Into.Error().empty()) return Not_Written(Into.Error());
    if (Written != CAIRO_STATUS_SUCCESS) return Not_Written(Path + ": " + cairo_status_to_string(Written));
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

// What a night's picture shows, worked out before anything is drawn: the time axis, the
// periods, the box's rows and the legend.
struct Night_View {
  Axis Time;
  std::vector<Period> Periods;
  std::vector<long> Beeps;
  std::vector<Settings_Change> Changes;
  Night_Summary Summary;
  std::array<bool, Press_Kinds> Press_Seen{};
  std::vector<std::pair<std::string, std::string>> Rows;
  std::vector<std::string> Setting_Lines;
  std::vector<Legend_Entry> Legend;
  std::string Title;
};

Night_View View_Of(const Picture_Request& Request) {
  const Night& Of = *Request.Of;
  const Sensor_Trace* Sensor = Request.Sensor;
  const bool With_Sensor = Sensor != nullptr && Sensor->Values != nullptr && !Sensor->Values->empty();
  const bool With_Rem = Request.Rem != nullptr;
  const double Width = Picture_Width;
  Night_View View;
  Axis& Time = View.Time;
  std::vector<Period>& Periods = View.Periods;
  std::vector<long>& Beeps = View.Beeps;
  std::vector<Settings_Change>& Changes = View.Changes;
  Night_Summary& Summary = View.Summary;
  std::array<bool, Press_Kinds>& Press_Seen = View.Press_Seen;
  std::vector<std::pair<std::string, std::string>>& Rows = View.Rows;
  std::vector<std::string>& Setting_Lines = View.Setting_Lines;
  std::vector<Legend_Entry>& Legend = View.Legend;


  // The time axis: the stretch asked for, else the night and the recording where it reaches
  // beyond it.
  Time.From = static_cast<double>(Of.Start());
  Time.Until = static_cast<double>(Of.End());
  if (With_Sensor && !Request.Window) {
    Time.From = std::min(Time.From, Sensor->Start_At);
    Time.Until = std::max(Time.Until, Sensor->Start_At + static_cast<double>(Sensor->Values->size()) /
                                                             Sensor->Rate);
  }
  if (Request.Window) {
    Time.From = static_cast<double>(Request.Window->From);
    Time.Until = static_cast<double>(Request.Window->Until);
  } else {
    if (Time.Until - Time.From < 60) Time.Until = Time.From + 60;
    const double Pad = (Time.Until - Time.From) * 0.01;
    Time.From -= Pad;
    Time.Until += Pad;
  }
  Time.Width = Width - Left - Right_Panel - Right_Margin;

  Periods = Periods_Of(Of);
  Beeps = Beeps_Of(Of);
  Changes = Settings_Of(Of);
  Summary = Summarise(Of);

  for (const Timed_Record& T : Of.Records) {
    if (T.Value.Kind != Record_Kind::Button) continue;
    if (static_cast<double>(T.At) < Time.From || static_cast<double>(T.At) > Time.Until) continue;
    Press_Seen[static_cast<std::size_t>(Press_Kind_Of(T.Value.Mode))] = true;
  }
  // The summary box's rows.
  Rows = {
      {"time watched", Length_Text(Summary.Watched).substr(0, Length_Text(Summary.Watched).size() - 3) + " h"},
      {"REM detections", std::to_string(Summary.Detections)},
      {"cues (LEDs flashing)", std::to_string(Summary.Cues)},
      {"alarms", std::to_string(Summary.Alarms) +
                     (Summary.Alarms_Unstopped > 0 ? " (" + std::to_string(Summary.Alarms_Unstopped) + " not stopped)" : "")},
      {"median alarm to press", Summary.Median_Alarm_To_Press ? Seconds_Or_Minutes(*Summary.Median_Alarm_To_Press) : "-"},
      {"button presses", std::to_string(Summary.Presses)},
  };
  for (int K = 0; K < Press_Kinds; ++K) {
    const int Count = Summary.Presses_By_Kind[static_cast<std::size_t>(K)];
    if (Count > 0) Rows.push_back({"    " + std::string(Press_Kind_Name(static_cast<Press_Kind>(K))), std::to_string(Count)});
  }
  if (With_Rem) {
    const Rem_Score& Score = Request.Rem->Score;
    Rows.push_back({"REM periods cued", std::to_string(Score.Rem_Periods_Cued) + " of " +
                                            std::to_string(Score.Rem_Periods)});
    Rows.push_back({"cues outside REM", std::to_string(Score.Cues_Outside_Rem)});
  }
  if (Summary.Bad_Count > 0) Rows.push_back({"unreadable lines", std::to_string(Summary.Bad_Count)});
  {
    const Monitor::Settings& First = Changes.front().Values;
    std::string Line_Text;
    for (std::size_t I = 0; I < Monitor::Setting_Count; ++I) {
      const Monitor::Setting_Row& Row = Monitor::Setting_Table[I];
      const std::string Item = std::string(Row.Name) + " " + std::to_string(Row.Value(First));
      if (I % 2 == 0) {
        Line_Text = Item;
      } else {
        Setting_Lines.push_back(Line_Text + ",  " + Item);
        Line_Text.clear();
      }
    }
    if (!Line_Text.empty()) Setting_Lines.push_back(Line_Text);
    for (std::size_t I = 1; I < Changes.size(); ++I)
      Setting_Lines.push_back(std::to_string(I) + ". " + Hour_Minute(Changes[I].At) +
                              " " +
                              Changed_Settings(Changes[I - 1].Values, Changes[I].Values));
  }
  // The legend: only what this night holds.
  const bool Any_Level = !Of.Levels.empty() ||
                         std::any_of(Of.Records.begin(), Of.Records.end(), [](const Timed_Record& T) {
                           return T.Value.Kind == Record_Kind::Level;
                         });
  if (Any_Level) Legend.push_back({"level record", Mark::Dot, Level_Ink});
  Legend.push_back({"REM threshold", Mark::Dashed, Threshold_Ink});
  if (Summary.Detections > 0) Legend.push_back({"REM detection", Mark::Triangle, Detection_Ink});
  bool Has[3] = {false, false, false};
  for (const Period& P : Periods) Has[static_cast<int>(P.Kind)] = true;
  Legend.push_back({"watching", Mark::Fill, Watch_Fill});
  if (Has[static_cast<int>(Period_Kind::Manual)]) Legend.push_back({"LEDs on by hand", Mark::Fill, Manual_Fill});
  if (Has[static_cast<int>(Period_Kind::Flash)]) Legend.push_back({"cue (LEDs flash)", Mark::Fill, Cue_Fill});
  if (!Beeps.empty()) Legend.push_back({"beeps", Mark::Fill, Beep_Fill});
  if (Has[static_cast<int>(Period_Kind::Alarm)]) Legend.push_back({"alarm", Mark::Fill, Alarm_Fill});
  if (With_Rem) Legend.push_back({"REM period", Mark::Fill, Rem_Fill});
  for (int K = 0; K < Press_Kinds; ++K) {
    if (!Press_Seen[static_cast<std::size_t>(K)]) continue;
    const Press_Look Look = Look_Of(static_cast<Press_Kind>(K));
    Legend.push_back({"press: " + std::string(Press_Kind_Name(static_cast<Press_Kind>(K))), Look.Shape, Look.Of});
  }
  if (Summary.Purges < static_cast<int>(Changes.size()) - 1) Legend.push_back({"settings change", Mark::Dashed, Settings_Ink});
  if (Summary.Purges > 0) Legend.push_back({"log purged", Mark::Dashed, Purge_Ink});
  if (With_Sensor) Legend.push_back({"sensor (recording)", Mark::Line, Sensor_Ink});
  View.Title = "Night " + std::to_string(Of.Number) + " of " + Request.Log_Name;
  if (!Request.Date.empty()) View.Title += ", " + Request.Date;
  View.Title += ": " + Clock_Text(Of.Start()).substr(0, 5) + " to " + Clock_Text(Of.End()).substr(0, 5) +
           " (" + Length_Text(Of.End() - Of.Start()).substr(0, Length_Text(Of.End() - Of.Start()).size() - 3) +
           " h)";
  if (Request.Window)
    View.Title += ", drawn " + Hour_Minute(Request.Window->From) + " to " + Hour_Minute(Request.Window->Until);
  return View;
}

}  // namespace

Picture_Texts Picture_Texts_Of(const Picture_Request& Request) {
  const Night_View View = View_Of(Request);
  Picture_Texts Texts;
  Texts.Title = View.Title;
  for (const auto& [Name, Value] : View.Rows) Texts.Box.push_back(Name + ": " + Value);
  Texts.Settings = View.Setting_Lines;
  for (const Legend_Entry& E : View.Legend) Texts.Legend.push_back(E.Name);
  return Texts;
}

Base::Status Draw_Night(const Picture_Request& Request, Picture_File& Into, Picture_Format Format) {
  const Night& Of = *Request.Of;
  const Sensor_Trace* Sensor = Request.Sensor;
  const bool With_Sensor = Sensor != nullptr && Sensor->Values != nullptr && !Sensor->Values->empty();
  const bool With_Rem = Request.Rem != nullptr;
  const double Width = Picture_Width;
  const double Lanes = State_Lane + Lane_Gap + (With_Rem ? Rem_Lane + Lane_Gap : 0) + Press_Lane;
  const Night_View View = View_Of(Request);
  const Axis& Time = View.Time;
  const double Right = Left + Time.Width;
  const std::vector<Period>& Periods = View.Periods;
  const std::vector<long>& Beeps = View.Beeps;
  const std::vector<Settings_Change>& Changes = View.Changes;
  const std::vector<std::pair<std::string, std::string>>& Rows = View.Rows;
  const std::vector<std::string>& Setting_Lines = View.Setting_Lines;
  const std::vector<Legend_Entry>& Legend = View.Legend;
  const double Box_X = Width - Right_Panel;
  const double Box_W = Right_Panel - 16;
  const double Row_Height = 21;
  const double Box_H = 34 + static_cast<double>(Rows.size()) * Row_Height + 30 +
                       static_cast<double>(Setting_Lines.size()) * 17 + 10;
  std::size_t Short_Count = 0;
  for (const Legend_Entry& E : Legend) Short_Count += E.Name.size() > 18 ? 0U : 1U;
  const double Legend_H = 24 + static_cast<double>((Short_Count + 1) / 2 + Legend.size() - Short_Count) * 22;
  const double Lanes_Bottom = Top + Plot_Height + Lane_Gap + Lanes + 50;
  const double Height = std::max(Lanes_Bottom, Top - 24 + Box_H + 14 + Legend_H) + 12 +
                        (With_Sensor ? Sensor_Panel_Height : 0);
  if (!Into.Error().empty()) return Not_Written(Into.Error());
  Canvas Picture;
  if (Base::Status Opened = Open_Canvas(Format, Width, Height, Into, Picture); !Opened.Ok()) return Opened;
  cairo_t* C = Picture.Context.get();
  // The title: the night, its date when known, its span.
  Text(C, View.Title, Left, 16, Ink, 20, Anchor::Start, true);

  // The level plot.
  Level_Axis Levels;
  Levels.Top = Top;
  Levels.Bottom = Top + Plot_Height;
  int Highest_Threshold = 0;
  for (const Settings_Change& S : Changes) Highest_Threshold = std::max<int>(Highest_Threshold, S.Values.Rem_Threshold);
  Levels.Break = std::clamp(Highest_Threshold + 5.0, 8.0, 40.0);

  cairo_save(C);
  cairo_rectangle(C, Left, Top, Time.Width, Plot_Height + Lane_Gap + Lanes);
  cairo_clip(C);
  // The cue and the alarm, faintly behind the levels, so that a level can be seen against them.
  for (const Period& P : Periods) {
    if (P.Kind == Period_Kind::Manual) continue;
    Set(C, P.Kind == Period_Kind::Flash ? Cue_Shade : Alarm_Shade);
    Fill_Span(C, Time.X(static_cast<double>(P.From)), Time.X(static_cast<double>(P.Until)), Top,
              Plot_Height, Least_Period_Width);
  }
  Draw_Time_Grid(C, Time, Top, Levels.Bottom);
  cairo_restore(C);

  // Level grid: every level to the break (or every other), then tens.
  const int Lower_Step = Levels.Break <= 12 ? 1 : Levels.Break <= 24 ? 2 : 5;
  for (int Level = 0; Level <= Monitor::Highest_Level; ++Level) {
    const bool Lower = Level <= Levels.Break && Level % Lower_Step == 0;
    const bool Upper = Level > Levels.Break + 3 && Level % 10 == 0;
    if (!Lower && !Upper) continue;
    const double Y = Levels.Y(Level);
    Line(C, Left, Y, Right, Y, Grid_Ink, 1);
    Text(C, std::to_string(Level), Left - 8, Y - 8, Ink, 12, Anchor::End);
  }
  // The break between the two scales.
  const double Break_Y = Levels.Y(Levels.Break);
  Line(C, Left, Break_Y, Right, Break_Y, Soft_Ink, 1, true);
  // A break mark on the axis: two short slants.
  for (const double Dy : {-3.0, 3.0}) Line(C, Left - 6, Break_Y + Dy + 3, Left + 6, Break_Y + Dy - 3, Ink, 1.5);
  Vertical_Text(C, "activity level", 22, Top + Plot_Height / 2 + 48, Ink, 14);

  cairo_save(C);
  cairo_rectangle(C, Left, Top - 20, Time.Width, Plot_Height + 20);
  cairo_clip(C);
  // The threshold in force, a step line from each settings change.
  for (std::size_t I = 0; I < Changes.size(); ++I) {
    const double From = static_cast<double>(Changes[I].At);
    const double Until = I + 1 < Changes.size() ? static_cast<double>(Changes[I + 1].At)
                                                : static_cast<double>(Of.End());
    const double Y = Levels.Y(std::clamp<double>(Changes[I].Values.Rem_Threshold, 0, Highest_Level));
    Line(C, Time.X(From), Y, Time.X(Until), Y, Threshold_Ink, 2.5, true);
    if (I + 1 < Changes.size()) {
      const double Next_Y =
          Levels.Y(std::clamp<double>(Changes[I + 1].Values.Rem_Threshold, 0, Highest_Level));
      Line(C, Time.X(Until), Y, Time.X(Until), Next_Y, Threshold_Ink, 2.5, true);
    }
  }
  // The level records: one dot per level and pixel column, so that a long night stays light.
  {
    const auto Columns = static_cast<std::size_t>(Time.Width) + 1;
    std::vector<std::uint64_t> Seen(Columns, 0);
    Set(C, Level_Ink);
    auto Dot = [&](long At, int Level) {
      const double X = Time.X(static_cast<double>(At));
      if (X < Left || X > Right) return;
      const auto Column = static_cast<std::size_t>(X - Left);
      const std::uint64_t Bit = std::uint64_t{1} << std::clamp(Level, 0, 63);
      if (Column >= Columns || (Seen[Column] & Bit) != 0) return;
      Seen[Column] |= Bit;
      cairo_new_sub_path(C);
      cairo_arc(C, X, Levels.Y(Level), 2.2, 0, 2 * M_PI);
      cairo_fill(C);
    };
    for (const Timed_Record& T : Of.Records)
      if (T.Value.Kind == Record_Kind::Level) Dot(T.At, T.Value.Level);
    for (const Level_Point& P : Of.Levels) Dot(P.At, P.Level);
  }
  // Detections on top, settings changes and purges as lines with what changed.
  int Change_Number = 0;
  for (const Timed_Record& T : Of.Records) {
    const double X = Time.X(static_cast<double>(T.At));
    const Record& R = T.Value;
    if (R.Kind == Record_Kind::Event && R.Event == Event_Kind::Rem_Detected) {
      Line(C, X, Top, X, Levels.Bottom, {Detection_Ink.R, Detection_Ink.G, Detection_Ink.B, 0.35}, 1);
      Draw_Mark(C, Mark::Triangle, X, Top - 8, 6, Detection_Ink);
    } else if (R.Kind == Record_Kind::Limits || R.Kind == Record_Kind::Purge) {
      ++Change_Number;
      const bool Purge = R.Kind == Record_Kind::Purge;
      Line(C, X, Top, X, Levels.Bottom, Purge ? Purge_Ink : Settings_Ink, 1.2, true);
      Text(C, std::to_string(Change_Number), X + 3, Top + 1, Purge ? Purge_Ink : Settings_Ink, 11,
           Anchor::Start, true);
    }
  }
  cairo_restore(C);
  Set(C, Ink);
  cairo_set_line_width(C, 1.5);
  cairo_rectangle(C, Left, Top, Time.Width, Plot_Height);
  cairo_stroke(C);
  // Where the threshold is, said in words beside the plot's right end, where it covers nothing.
  {
    const double Y = Levels.Y(std::clamp<double>(Changes.back().Values.Rem_Threshold, 0, Highest_Level));
    Line(C, Right + 2, Y, Right + 8, Y, Threshold_Ink, 2.5);
    Text(C, "REM", Right + 10, Y - 22, Threshold_Ink, 12, Anchor::Start, true);
    Text(C, "threshold " + std::to_string(Changes.back().Values.Rem_Threshold), Right + 10, Y - 8,
         Threshold_Ink, 12, Anchor::Start, true);
  }

  // The lanes under the plot.
  double Lane_Y = Levels.Bottom + Lane_Gap;
  cairo_save(C);
  cairo_rectangle(C, Left, Lane_Y, Time.Width, Lanes);
  cairo_clip(C);
  Draw_State_Lane(C, Time, Lane_Y, State_Lane, Of.Start(), Of.End(), Periods, Beeps);
  cairo_restore(C);
  Text(C, "monitor", Left - 8, Lane_Y + 7, Ink, 12, Anchor::End);
  Lane_Y += State_Lane + Lane_Gap;
  if (With_Rem) {
    Set(C, {0.95, 0.95, 0.97});
    cairo_rectangle(C, Left, Lane_Y, Time.Width, Rem_Lane);
    cairo_fill(C);
    cairo_save(C);
    cairo_rectangle(C, Left, Lane_Y, Time.Width, Rem_Lane);
    cairo_clip(C);
    Set(C, Rem_Fill);
    for (const Rem_Period& P : Request.Rem->Periods) {
      Fill_Span(C, Time.X(P.From), Time.X(P.Until), Lane_Y, Rem_Lane, Least_Period_Width);
    }
    cairo_restore(C);
    Text(C, "REM", Left - 8, Lane_Y + 3, Ink, 12, Anchor::End);
    Lane_Y += Rem_Lane + Lane_Gap;
  }
  // The presses, each by what it did, in a row of their own where nothing hides them.
  Line(C, Left, Lane_Y + Press_Lane / 2, Right, Lane_Y + Press_Lane / 2, Grid_Ink, 1);
  for (const Timed_Record& T : Of.Records) {
    if (T.Value.Kind != Record_Kind::Button) continue;
    const double X = Time.X(static_cast<double>(T.At));
    if (X < Left - 1 || X > Right + 1) continue;
    const Press_Look Look = Look_Of(Press_Kind_Of(T.Value.Mode));
    Draw_Mark(C, Look.Shape, X, Lane_Y + Press_Lane / 2, 7, Look.Of);
  }
  Text(C, "presses", Left - 8, Lane_Y + 7, Ink, 12, Anchor::End);
  Lane_Y += Press_Lane;
  Draw_Time_Labels(C, Time, Lane_Y + 8);
  Text(C, "clock time", Left + Time.Width / 2, Lane_Y + 28, Ink, 13, Anchor::Centre);

  if (With_Sensor) {
    const double S_Top = Height - Sensor_Panel_Height + 20;
    const double S_Height = Sensor_Panel_Height - 90;
    const double S_Bottom = S_Top + S_Height;
    const std::vector<Pc::Integer>& V = *Sensor->Values;
    // The axis holds the readings and the valid window around them, in round steps.
    const auto [Low_It, High_It] = std::minmax_element(V.begin(), V.end());
    const double Step = Round_Step(std::max<double>(*High_It, Monitor::Highest_Reading + 1) -
                                   std::min<double>(*Low_It, Monitor::Lowest_Reading - 3));
    const double Low = std::floor(std::min<double>(*Low_It, Monitor::Lowest_Reading - 3) / Step) * Step;
    const double High = std::ceil(std::max<double>(*High_It, Monitor::Highest_Reading + 1) / Step) * Step;
    auto Y_Sensor = [&](double Value) { return S_Bottom - (Value - Low) / (High - Low) * S_Height; };
    Draw_Time_Grid(C, Time, S_Top, S_Bottom);
    for (double Tick = Low; Tick <= High; Tick += Step) {
      const double Y = Y_Sensor(Tick);
      if (Tick > Low && Tick < High) Line(C, Left, Y, Right, Y, Grid_Ink, 1);
      Line(C, Left - 5, Y, Left, Y, Ink, 1);
      Text(C, std::to_string(static_cast<long>(Tick)), Left - 8, Y - 8, Ink, 12, Anchor::End);
    }
    // Outside the valid readings, faintly shaded; the window's edges named in the margin.
    {
      const double Valid_Top = Y_Sensor(Monitor::Highest_Reading + 0.5);
      const double Valid_Bottom = Y_Sensor(Monitor::Lowest_Reading - 0.5);
      Set(C, Outside_Shade);
      cairo_rectangle(C, Left, S_Top, Time.Width, Valid_Top - S_Top);
      cairo_rectangle(C, Left, Valid_Bottom, Time.Width, S_Bottom - Valid_Bottom);
      cairo_fill(C);
      Line(C, Left, Valid_Top, Right, Valid_Top, Soft_Ink, 1, true);
      Line(C, Left, Valid_Bottom, Right, Valid_Bottom, Soft_Ink, 1, true);
      Text(C, std::to_string(Monitor::Highest_Reading), Right + 6, Valid_Top - 8, Soft_Ink, 12);
      Text(C, std::to_string(Monitor::Lowest_Reading), Right + 6, Valid_Bottom - 8, Soft_Ink, 12);
      Text(C, "valid", Right + 6, (Valid_Top + Valid_Bottom) / 2 - 16, Soft_Ink, 12);
      Text(C, "readings", Right + 6, (Valid_Top + Valid_Bottom) / 2, Soft_Ink, 12);
    }
    // Per pixel column the lowest and highest sample: the whole trace at any length.
    Set(C, Sensor_Ink);
    cairo_set_line_width(C, 1);
    const auto Columns = static_cast<long>(Time.Width);
    for (long Column = 0; Column < Columns; ++Column) {
      const double From = Time.From + (Time.Until - Time.From) * static_cast<double>(Column) / Time.Width;
      const double Until = Time.From + (Time.Until - Time.From) * static_cast<double>(Column + 1) / Time.Width;
      const double First = std::max(0.0, std::ceil((From - Sensor->Start_At) * Sensor->Rate));
      const double Last = std::min(static_cast<double>(V.size()), std::ceil((Until - Sensor->Start_At) * Sensor->Rate));
      if (Last <= First) continue;
      const auto Begin = V.begin() + static_cast<std::ptrdiff_t>(First);
      const auto End = V.begin() + static_cast<std::ptrdiff_t>(Last);
      const auto [Lo, Hi] = std::minmax_element(Begin, End);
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

  Set(C, Box_Fill);
  cairo_rectangle(C, Box_X, Top - 24, Box_W, Box_H);
  cairo_fill_preserve(C);
  Set(C, Soft_Ink);
  cairo_set_line_width(C, 1);
  cairo_stroke(C);
  double Row_Y = Top - 16;
  Text(C, "The night", Box_X + 12, Row_Y, Ink, 15, Anchor::Start, true);
  Row_Y += 26;
  for (const auto& [Name, Value] : Rows) {
    Text(C, Name, Box_X + 12, Row_Y, Ink, 14);
    Text(C, Value, Box_X + Box_W - 12, Row_Y, Ink, 14, Anchor::End, true);
    Row_Y += Row_Height;
  }
  Row_Y += 6;
  Text(C, Changes.size() > 1 ? "settings at the start, then changes" : "settings", Box_X + 12, Row_Y,
       Ink, 13, Anchor::Start, true);
  Row_Y += 20;
  for (const std::string& L : Setting_Lines) {
    Text(C, L, Box_X + 12, Row_Y, Settings_Ink, 11.5);
    Row_Y += 17;
  }

  // Press names are long: one a row.
  std::vector<Legend_Entry> Short;
  std::vector<Legend_Entry> Long;
  for (const Legend_Entry& E : Legend) (E.Name.size() > 18 ? Long : Short).push_back(E);
  double Legend_Y = Draw_Legend(C, Box_X + 4, Top - 24 + Box_H + 14, Short);
  for (const Legend_Entry& E : Long) {
    Draw_Mark(C, E.Shape, Box_X + 16, Legend_Y + 9, 6, E.Of);
    Text(C, E.Name, Box_X + 32, Legend_Y, Ink, 13);
    Legend_Y += 22;
  }

  return Finish_Picture(Picture, Format, Into);
}

namespace {

constexpr double Overview_Name_Width = 150;
constexpr double Overview_Counts_Width = 330;
constexpr double Overview_Most_Height = 8000;
constexpr double Overview_Least_Row = 4;
constexpr double Overview_Most_Row = 30;
constexpr long Noon = 12L * 3600;

// A night's times as seconds since the noon before its evening, so that nights lie over each
// other on one clock axis whether they begin before or after midnight.
long Since_Noon(long At, long Night_Start) {
  return Night_Start >= Noon ? At - Noon : At + Noon;
}

}  // namespace

Base::Status Draw_Overview(const std::vector<Overview_Row>& Rows, const std::string& Log_Name,
                           Picture_File& Into, Picture_Format Format) {
  if (!Into.Error().empty()) return Not_Written(Into.Error());
  const double Width = Picture_Width;
  const double Top_Band = 60;
  const double Bottom_Band = 50;
  // Every night a row; a log of very many nights gives its last ones that still fit.
  const double Row_H = std::clamp(Overview_Most_Height / std::max<double>(1, static_cast<double>(Rows.size())),
                                  Overview_Least_Row, Overview_Most_Row);
  const auto Fit = static_cast<std::size_t>(Overview_Most_Height / Row_H);
  const std::size_t First = Rows.size() > Fit ? Rows.size() - Fit : 0;
  const double Height = Top_Band + Row_H * static_cast<double>(Rows.size() - First) + Bottom_Band;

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
  // Whole hours either side.
  Time.From = std::floor(Time.From / 3600) * 3600;
  Time.Until = std::max(Time.From + 3600, std::ceil(Time.Until / 3600) * 3600);
  Time.X0 = Overview_Name_Width;
  Time.Width = Width - Overview_Name_Width - Overview_Counts_Width;

  Canvas Picture;
  if (Base::Status Opened = Open_Canvas(Format, Width, Height, Into, Picture); !Opened.Ok()) return Opened;
  cairo_t* C = Picture.Context.get();

  std::string Title = "Every night of " + Log_Name + " (" + std::to_string(Rows.size()) +
                      (Rows.size() == 1 ? " night)" : " nights)");
  if (First > 0) Title += ", the last " + std::to_string(Rows.size() - First) + " drawn";
  Text(C, Title, 16, 14, Ink, 20, Anchor::Start, true);
  const double Grid_Top = Top_Band - 6;
  const double Grid_Bottom = Height - Bottom_Band + 4;
  for (double At = Time.From; At <= Time.Until; At += 3600) {
    const double X = Time.X(At);
    Line(C, X, Grid_Top, X, Grid_Bottom, Grid_Ink, 1);
    Text(C, Hour_Minute(static_cast<long>(At) + Noon), X, Grid_Bottom + 4, Ink, 12, Anchor::Centre);
  }
  Text(C, "clock time", Time.X0 + Time.Width / 2, Grid_Bottom + 22, Ink, 13, Anchor::Centre);
  const bool Words = Row_H >= 14;
  // The counts in columns, in a fixed-width font.
  auto Mono = [&](const char* Words_Of, double Y, const Colour& Of) {
    Owned<PangoLayout> Layout(pango_cairo_create_layout(C));
    Owned<PangoFontDescription> Font(pango_font_description_from_string("Monospace"));
    pango_font_description_set_absolute_size(Font.get(), 13 * PANGO_SCALE);
    pango_layout_set_font_description(Layout.get(), Font.get());
    pango_layout_set_text(Layout.get(), Words_Of, -1);
    Set(C, Of);
    cairo_move_to(C, Width - Overview_Counts_Width + 16, Y);
    pango_cairo_show_layout(C, Layout.get());
  };
  constexpr const char* Counts_Layout = "%6s  %4s  %6s  %7s";
  if (Words) {
    char Header[96];
    std::snprintf(Header, sizeof Header, Counts_Layout, "length", "cues", "alarms", "presses");
    Mono(Header, Top_Band - 26, Soft_Ink);
  }
  for (std::size_t I = First; I < Rows.size(); ++I) {
    const Overview_Row& R = Rows[I];
    const double Y = Top_Band + Row_H * static_cast<double>(I - First);
    const long Shift = Since_Noon(R.Start, R.Start) - R.Start;
    // The night's own lane, moved onto the common axis.
    Axis Own = Time;
    Own.From = Time.From - static_cast<double>(Shift);
    Own.Until = Time.Until - static_cast<double>(Shift);
    Draw_State_Lane(C, Own, Y + Row_H * 0.15, Row_H * 0.7, R.Start, R.End, R.Periods, R.Beeps);
    if (!Words) continue;
    Text(C, "Night " + std::to_string(R.Number) + "  " + Hour_Minute(R.Start), 12, Y + Row_H / 2 - 8, Ink, 13);
    char Counts[96];
    const std::string Length = Length_Text(R.End - R.Start);
    std::snprintf(Counts, sizeof Counts, Counts_Layout, Length.substr(0, Length.size() - 3).c_str(),
                  std::to_string(R.Summary.Cues).c_str(), std::to_string(R.Summary.Alarms).c_str(),
                  std::to_string(R.Summary.Presses).c_str());
    Mono(Counts, Y + Row_H / 2 - 9, Ink);
  }
  // A legend of the lane's colours, in one line at the top right.
  bool Has[3] = {false, false, false};
  bool Any_Beeps = false;
  for (const Overview_Row& R : Rows) {
    for (const Period& P : R.Periods) Has[static_cast<int>(P.Kind)] = true;
    Any_Beeps = Any_Beeps || !R.Beeps.empty();
  }
  std::vector<Legend_Entry> Legend = {{"watching", Mark::Fill, Watch_Fill}};
  if (Has[static_cast<int>(Period_Kind::Manual)]) Legend.push_back({"LEDs by hand", Mark::Fill, Manual_Fill});
  if (Has[static_cast<int>(Period_Kind::Flash)]) Legend.push_back({"cue", Mark::Fill, Cue_Fill});
  if (Any_Beeps) Legend.push_back({"beeps", Mark::Fill, Beep_Fill});
  if (Has[static_cast<int>(Period_Kind::Alarm)]) Legend.push_back({"alarm", Mark::Fill, Alarm_Fill});
  double X = Width - 640;
  for (const Legend_Entry& E : Legend) {
    Draw_Mark(C, E.Shape, X + 12, 26, 6, E.Of);
    Text(C, E.Name, X + 28, 17, Ink, 13);
    X += 40 + static_cast<double>(E.Name.size()) * 8;
  }
  return Finish_Picture(Picture, Format, Into);
}

}  // namespace Nightlog
