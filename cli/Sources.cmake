# The sources of elta_convert, relative to cli/: what reads recordings and writes their outputs, which
# the program, its tests and the browser page (web/CMakeLists.txt) all take whole. The program adds
# its entry, its command line and the loading of the module and of elta-import-exports.so.
set(ELTA_CONVERT_SOURCES
  command/PageOptions.cpp command/Progress.cpp command/Signals.cpp
  settings/FileSettings.cpp settings/SettingsStore.cpp settings/SettingsView.cpp
  input/Detect.cpp input/InputFiles.cpp
  convert/ImportRun.cpp convert/MessageText.cpp convert/Records.cpp convert/ValueParsers.cpp
  output/CsvWriter.cpp output/JsonWriter.cpp output/NumberText.cpp output/Output.cpp output/OutputFile.cpp output/OutputWriter.cpp
  output/TableWriter.cpp
  export/Crs.cpp export/Dxf.cpp export/Export.cpp export/GeoJson.cpp export/GpkgGeometry.cpp export/LandXml.cpp export/Points.cpp export/Survey.cpp export/TextBuffer.cpp
  export/XmlWriter.cpp
  plan/Canvas.cpp plan/Plan.cpp plan/PlotFormat.cpp plan/SvgCanvas.cpp)
