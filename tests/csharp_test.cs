// SPDX-License-Identifier: MIT
// The C# declarations of packaging/windows/Iniconf.cs against the shared
// library, under Mono: the records' layouts as the marshaller lays them out,
// each fixed-argument form of the item functions, the list release, and
// the wrapper, with the saved file judged by its lines. Takes the file the
// library opens ($VXIPNPPATH/win95/Ambrel/wrenfold.ini, missing at first)
// as its argument; its exit code is the number of failed checks.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using Iniconf;

static class CSharpTest
{
    static int failures = 0;

    static void Check(bool ok, string what)
    {
        if (!ok)
        {
            Console.WriteLine("FAILED: " + what);
            ++failures;
        }
    }

    static int Offset(Type type, string field)
    {
        return Marshal.OffsetOf(type, field).ToInt32();
    }

    // The header's layouts, for 4- and for 8-byte pointers.
    static void Layouts()
    {
        bool wide = IntPtr.Size == 8;
        Check(Marshal.SizeOf(typeof(CfgAsrlAttrs)) == 148, "CfgAsrlAttrs is 148 bytes");
        Check(Offset(typeof(CfgAsrlAttrs), "FlowCtrl") == 144, "FlowCtrl at 144");
        Check(Offset(typeof(CfgRsrcRecord), "Alias") == 128, "Alias at 128");
        Check(Offset(typeof(CfgRsrcRecord), "Enabled") == 256, "Enabled at 256");
        Check(Offset(typeof(CfgRsrcRecord), "IsStatic") == 260, "IsStatic at 260");
        Check(Offset(typeof(CfgRsrcRecord), "IfaceData") == 264, "IfaceData at 264");
        Check(Offset(typeof(CfgRsrcRecord), "AliasOnly") == (wide ? 272 : 268), "AliasOnly after the pointer");
        Check(Marshal.SizeOf(typeof(CfgRsrcRecord)) == (wide ? 280 : 272), "CfgRsrcRecord size");
        Check(Offset(typeof(CfgRsrcList), "Records") == IntPtr.Size, "Records after Count");
        Check(Marshal.SizeOf(typeof(CfgRsrcList)) == (wide ? 16 : 8), "CfgRsrcList size");
    }

    static CfgRsrcRecord Record(string name, string alias)
    {
        return new CfgRsrcRecord { Name = name, Alias = alias, Enabled = 1, IsStatic = 1 };
    }

    static Resource Find(List<Resource> resources, string name)
    {
        foreach (Resource r in resources)
            if (r.Record.Name == name) return r;
        return null;
    }

    // The functions as declared, without the wrapper.
    static void Declarations()
    {
        IntPtr handle;
        Check(NativeMethods.cfgOpen(0, out handle) == (int)CfgStatus.ErrOpen && handle == IntPtr.Zero, "cfgOpen refuses");
        Check(NativeMethods.cfgClose(IntPtr.Zero) == (int)CfgStatus.ErrInvalidHandle, "cfgClose of no handle");
        Check(NativeMethods.cfgIsValidRsrcName("GPIB0::22::INSTR") == (uint)CfgRsrcType.Gpib, "a GPIB name");
        Check(NativeMethods.cfgIsValidRsrcName("TCPIP0::10.0.0.5::inst0::INSTR") == (uint)CfgRsrcType.Tcpip,
              "a TCPIP name");
        Check(NativeMethods.cfgIsValidRsrcName("nonsense") == (uint)CfgRsrcType.Invalid, "not a name");
        var empty = new CfgRsrcList();
        Check(NativeMethods.cfgFreeRsrcList(ref empty) == 0 && empty.Count == 0, "an empty list is released");

        Check(NativeMethods.cfgOpenIni(0, out handle) == 0 && handle != IntPtr.Zero, "cfgOpenIni");
        CfgRsrcList list;
        Check(NativeMethods.cfgGetList(handle, (int)CfgItem.GpibResources, out list) == 0 && list.Count == 1 &&
                  list.Records != IntPtr.Zero,
              "a list read");
        var first = (CfgRsrcRecord)Marshal.PtrToStructure(list.Records, typeof(CfgRsrcRecord));
        Check(first.Name == "GPIB0::22::INSTR" && first.Alias == "dmm", "its record");
        Check(NativeMethods.cfgFreeRsrcList(ref list) == 0 && list.Count == 0 && list.Records == IntPtr.Zero,
              "cfgFreeRsrcList empties the list");
        uint board = 3;
        Check(NativeMethods.cfgGetValue(handle, (int)CfgItem.Board, ref board) == 0 && board == (3u | 0x10000u),
              "board 3 is flagged");
        Check(NativeMethods.cfgSetValue(handle, (int)CfgItem.Board, 3u) == 0, "board 3 off");
        Check(NativeMethods.cfgGetValue(handle, 99, ref board) == (int)CfgStatus.ErrInvalidItem, "no item 99");
        Check(NativeMethods.cfgClose(handle) == 0, "cfgClose saves");
    }

    static int Main(string[] args)
    {
        string file = args[0];
        Layouts();

        using (var config = new Configuration())
        {
            Check(config.Get(CfgItem.SrqPollTime, 0) == 500, "the default poll time");
            Check(config.Get(CfgItem.EnetConnectTmo, 77) == 77, "an absent item keeps its preset");
            config.Set(CfgItem.SrqPollTime, 250);
            config.Add(Record("GPIB0::22::INSTR", "dmm"), null);
            var vxi = Record("GPIB-VXI0::24::INSTR", "");
            vxi.Address = 24;
            config.Add(vxi, null);
            var serial = new CfgAsrlAttrs { SystemName = "COM1", BaudRate = 19200, DataBits = 8, Parity = 2,
                                            StopBits = 10, FlowCtrl = 2 };
            config.Add(Record("ASRL1::INSTR", "scale"), serial);
            Check(config.Close() == CfgStatus.Success, "the wrapper's close saves");
        }
        Declarations();

        var lines = new HashSet<string>(File.ReadAllText(file).Replace("\r", "").Split('\n'));
        foreach (string line in new[] { "SRQPollTime=250", "Board3=0", "Name0=GPIB0::22::INSTR", "Name0=ASRL1::INSTR",
                                        "SystemName0=COM1", "BaudRate0=19200", "Parity0=2", "FlowCtrl0=2",
                                        "Name0=GPIB-VXI0::24::INSTR", "Address0=24", "Alias0='dmm','GPIB0::22::INSTR'",
                                        "Alias1='scale','ASRL1::INSTR'" })
            Check(lines.Contains(line), "the file holds " + line);

        using (var config = new Configuration())
        {
            List<Resource> all = config.Resources(CfgItem.Resources);
            Check(all.Count == 3, "three resources");
            Resource scale = Find(all, "ASRL1::INSTR");
            Check(scale != null && scale.Record.Alias == "scale" && scale.Serial.HasValue &&
                      scale.Serial.Value.SystemName == "COM1" && scale.Serial.Value.BaudRate == 19200 &&
                      scale.Serial.Value.StopBits == 10,
                  "the serial resource with its block");
            List<Resource> vxis = config.Resources(CfgItem.GpibVxiResources);
            Check(vxis.Count == 1 && vxis[0].Record.Address == 24 && !vxis[0].Serial.HasValue, "the address");
            Check(config.Resources(CfgItem.TcpipResources).Count == 0, "no TCPIP resources");

            // Item 7 with one resource dropped and one alias changed.
            var kept = new List<Resource>();
            foreach (Resource r in all)
            {
                if (r.Record.Name == "GPIB-VXI0::24::INSTR") continue;
                if (r.Record.Name == "GPIB0::22::INSTR") r.Record.Alias = "meter";
                kept.Add(r);
            }
            config.Replace(kept);
            Check(config.Close() == CfgStatus.Success, "the replacement is saved");
        }
        lines = new HashSet<string>(File.ReadAllText(file).Replace("\r", "").Split('\n'));
        Check(!lines.Contains("Name0=GPIB-VXI0::24::INSTR") && !lines.Contains("[GPIB-VXI-RSRC-ALIAS]"),
              "the dropped resource is gone");
        Check(lines.Contains("Alias0='meter','GPIB0::22::INSTR'") && lines.Contains("BaudRate0=19200"),
              "the renamed alias and the kept serial settings");

        Console.WriteLine(failures == 0 ? "C# declarations: all as documented" : failures + " checks failed");
        return failures;
    }
}
