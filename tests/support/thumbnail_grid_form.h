// A window holding the templates a thumbnail grid is built from, laid out as
// the image windows and the goods manager have them, for grid tests and
// benchmarks.
#pragma once

namespace testsupport {

// A Qt Designer form for a 900 by 710 window. A button and a text box sit at the top. A nest of
// three frames holds three hidden template widgets: a 150-wide frame at x 8, y 13 that ends at y
// 139, a check box just below it at y 143, and a push button at x 166, right of the column that
// ends at x 158. The vertical scroll bar sits at x 837, flush against the middle frame, which
// spans x 2 to 837. The progress bar at y 645 starts just below the outer frame, which ends at y
// 641.
constexpr const char* kThumbnailGridForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>thumbnail_grid</class><widget class="QWidget" name="thumbnail_grid">
 <property name="geometry"><rect><x>0</x><y>0</y><width>900</width><height>710</height></rect></property>
 <widget class="QPushButton" name="按钮_导入本地图片">
  <property name="geometry"><rect><x>16</x><y>10</y><width>100</width><height>30</height></rect></property>
  <property name="text"><string>导入本地图片</string></property>
 </widget>
 <widget class="QPlainTextEdit" name="编辑框_图片分组提示">
  <property name="geometry"><rect><x>130</x><y>10</y><width>400</width><height>60</height></rect></property>
 </widget>
 <widget class="QFrame" name="外形框1">
  <property name="geometry"><rect><x>16</x><y>96</y><width>855</width><height>545</height></rect></property>
  <widget class="QFrame" name="外形框2">
   <property name="geometry"><rect><x>2</x><y>2</y><width>835</width><height>541</height></rect></property>
   <widget class="QFrame" name="外形框3">
    <property name="geometry"><rect><x>0</x><y>0</y><width>835</width><height>541</height></rect></property>
    <widget class="QFrame" name="画板1">
     <property name="geometry"><rect><x>8</x><y>13</y><width>150</width><height>126</height></rect></property>
     <property name="visible"><bool>false</bool></property>
    </widget>
    <widget class="QCheckBox" name="选择框1">
     <property name="geometry"><rect><x>8</x><y>143</y><width>150</width><height>36</height></rect></property>
     <property name="visible"><bool>false</bool></property>
    </widget>
    <widget class="QPushButton" name="图形按钮1">
     <property name="geometry"><rect><x>166</x><y>8</y><width>162</width><height>175</height></rect></property>
     <property name="visible"><bool>false</bool></property>
    </widget>
   </widget>
  </widget>
  <widget class="QScrollBar" name="纵向滚动条1">
   <property name="geometry"><rect><x>837</x><y>2</y><width>16</width><height>541</height></rect></property>
   <property name="orientation"><enum>Qt::Vertical</enum></property>
  </widget>
 </widget>
 <widget class="QProgressBar" name="进度条1">
  <property name="geometry"><rect><x>16</x><y>645</y><width>855</width><height>12</height></rect></property>
 </widget>
</widget><resources/><connections/></ui>)";

}  // namespace testsupport
