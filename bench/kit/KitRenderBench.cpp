// Cost of one full frame (clear, paint every control, layered-paint hook) and of one
// full layout of a window shaped like the tool's: 960x640, CJK text, rounded panels,
// a stretched PNG background and SVG icons.

#include <benchmark/benchmark.h>

#include "KitTestSupport.h"
#include "hosts/HeadlessHost.h"

namespace {

const std::string kIcon =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
    "<circle cx='8' cy='8' r='6' fill='none' stroke='#FFFFFF' stroke-width='1.5'/></svg>";

std::string windowLayout() {
    std::string rows;
    for (int i = 0; i < 4; ++i) {
        rows +=
            "<VerticalLayout height='92' inset='0,12,0,0' bordercolor='#FF302A58' "
            "bottombordersize='1'><HorizontalLayout height='20' childpadding='6'>"
            "<Label text='加速器名称' font='1' textcolor='#FFF7F4FF'/>"
            "<Label text='30天' align='right' autocalcwidth='true'/></HorizontalLayout>"
            "<HorizontalLayout height='32' padding='0,12,0,0'>"
            "<Label text='CODE-1234-ABCD' bkcolor='#FF1D193D' bordercolor='#FF41376E' "
            "bordersize='1' borderstyle='1' borderround='8,8' textpadding='12,0,0,0' "
            "padding='0,0,16,0'/>"
            "<Button text='复制' style='secondary' height='20' minwidth='54' "
            "autocalcwidth='true' textpadding='10,0,10,0'/></HorizontalLayout>"
            "</VerticalLayout>";
    }
    std::string body =
        "<Container bkcolor='#FF1D193D' bkimage=\"file='assets/background.png'\">"
        "<VerticalLayout><HorizontalLayout height='49' inset='25,13,25,0' "
        "childvalign='vcenter'><Control width='36' height='36' "
        "bkimage=\"file='assets/icon.svg'\"/><Label text='苍澜之冠2' font='1'/>"
        "<Button width='20' height='20' normalimage=\"file='assets/icon.svg'\"/></HorizontalLayout>"
        "<HorizontalLayout padding='33,16,33,0' childpadding='32'>"
        "<VerticalLayout width='520' childpadding='16'>"
        "<Label text='苍澜之冠 2' font='4' align='center' height='56'/>"
        "<VerticalLayout height='134' inset='16,16,16,12' bkcolor='#CC2C264F' "
        "bordercolor='#FF41376E' bordersize='1' borderround='24,24'>"
        "<Label text='·本工具仅解决苍澜之冠2国际服的汉化问题，请在汉化完成后启动游戏。' "
        "height='20'/><Button text='工具官网  {c #C5B4FF}{f 312}example.org{/f}{/c}' "
        "showhtml='true' style='secondary' height='32'/></VerticalLayout>"
        "<Button text='一键汉化' style='secondary' font='1' borderround='48,48' height='40'/>"
        "</VerticalLayout><VerticalLayout bkcolor='#CC2C264F' borderround='24,24' "
        "inset='20,18,20,12'>" +
        rows + "</VerticalLayout></HorizontalLayout></VerticalLayout></Container>";
    std::string declarations =
        "<Font id='0' size='12' default='true'/><Font id='1' size='14'/>"
        "<Font id='4' size='40' bold='true'/><Font id='312' size='12' underline='true'/>"
        "<Style name='secondary' value='textcolor=\"#FFB7AECF\" bkcolor=\"#FF41376E\" "
        "hotbkcolor=\"#FF514474\" borderround=\"12,12\"'/>";
    return kittest::layout(body, "size=\"960,640\"", declarations);
}

struct Scene {
    kittest::TestSkin skin{std::map<std::string, std::string>{
        {"Layout.xml", windowLayout()},
        {"assets/background.png", kittest::makePng(959, 639, 0xFF2A2050)},
        {"assets/icon.svg", kIcon}}};
    kittest::RecordingWindow window{*skin.skin};
    hosts::HeadlessHost host;
    Scene() { host.open(window); }
};

void fullFrame(benchmark::State& state) {
    Scene scene;
    scene.window.setDpi(static_cast<int>(state.range(0)));
    scene.host.render();  // images decoded and cached once
    for (auto _ : state) {
        scene.window.invalidate();
        benchmark::DoNotOptimize(scene.host.render().bits);
    }
}
BENCHMARK(fullFrame)->Arg(96)->Arg(144)->Unit(benchmark::kMillisecond);

void fullLayout(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.window.needLayout();
        scene.window.updateLayout();
    }
}
BENCHMARK(fullLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
