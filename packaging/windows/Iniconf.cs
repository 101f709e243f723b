// SPDX-License-Identifier: MIT
// iniconf for .NET: the P/Invoke declarations of iniconf.dll, with the
// record layouts of both the 32- and the 64-bit DLL, and a small wrapper
// (Iniconf.Configuration) that owns a handle and copies lists out.
//
// Every function uses the C calling convention (CallingConvention.Cdecl).
// P/Invoke's default on 32-bit Windows is stdcall, which the DLL does not
// use: a declaration without Cdecl leaves the stack off by the arguments'
// size at every call and crashes the program. The two item functions take
// variable arguments in C; they are declared here once per kind of item,
// with a fixed third argument, which the DLL reads as it reads a C
// caller's. Build with the DLL that matches the process (x86 or x64).
//
// A list that a get hands out is released with cfgFreeRsrcList, never with
// Marshal.FreeHGlobal or Marshal.FreeCoTaskMem: the array comes from the
// DLL's C runtime, and only the DLL can release it.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Iniconf
{
    public enum CfgStatus
    {
        Success = 0,
        ErrOpen = -1,
        ErrInvalidRsrcName = -2,
        ErrInvalidArg = -3,
        ErrInvalidItem = -4,
        ErrNoResources = -5,
        ErrSave = -6,
        ErrInvalidHandle = -7,
        ErrNoMemory = -8,
    }

    public enum CfgItem
    {
        SrqPollTime = 1,
        DisableIbListen = 2,
        DisableAutoFind = 3,
        StartDebug = 4,
        RefreshFindList = 5,
        Board = 6,
        Resources = 7,
        AlwaysRefresh = 8,
        AddResource = 9,
        GpibVxiResources = 10,
        GpibResources = 11,
        AsrlResources = 12,
        TcpipResources = 13,
        EnetConnectTmo = 14,
        MinAsyncCount = 20,
        UnloadPassports = 25,
        RetryAfterFailure = 26,
        SyncAllSocket = 27,
        SyncAllVxi11 = 28,
        ShowRegisteredDevOnly = 30,
    }

    public enum CfgRsrcType : uint
    {
        Invalid = 0,
        Vxi = 1,
        Gpib = 2,
        Asrl = 3,
        GpibVxi = 4,
        VxiMemacc = 5,
        GpibVxiMemacc = 6,
        Tcpip = 7,
        Other = 9,
    }

    // CfgAsrlAttrs: 148 bytes on both targets.
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
    public struct CfgAsrlAttrs
    {
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 128)]
        public string SystemName;
        public uint BaudRate;
        public uint DataBits;
        public uint Parity;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
        public uint StopBits; // 10, 15, 20 for 1, 1.5, 2 stop bits
        public uint FlowCtrl; // 0 none, 1 xon-xoff, 2 rts-cts, 4 dtr-dsr
    }

    // CfgRsrcRecord: 272 bytes in a 32-bit process (IfaceData at 264,
    // AliasOnly at 268), 280 in a 64-bit one (IfaceData at 264 holds 8
    // bytes, AliasOnly at 272). IfaceData is the C union: a pointer to the
    // serial block for ASRL records, the GPIB-VXI address in its low 32 bits.
    [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
    public struct CfgRsrcRecord
    {
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 128)]
        public string Name;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 128)]
        public string Alias;
        public uint Enabled;
        public uint IsStatic;
        public IntPtr IfaceData;
        public uint AliasOnly;

        public uint Address
        {
            get { return unchecked((uint)IfaceData.ToInt64()); }
            set { IfaceData = new IntPtr((long)value); }
        }
    }

    // CfgRsrcList: 8 bytes in a 32-bit process, 16 in a 64-bit one.
    [StructLayout(LayoutKind.Sequential)]
    public struct CfgRsrcList
    {
        public uint Count;
        public IntPtr Records;
    }

    public static class NativeMethods
    {
        // "iniconf" finds iniconf.dll on Windows and libiniconf.so under Mono
        // on Linux, whose 64-bit layouts are the same.
        public const string Library = "iniconf";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int cfgOpen(int reserved, out IntPtr handle);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int cfgOpenIni(int reserved, out IntPtr handle);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int cfgClose(IntPtr handle);

        // Set a scalar item, or item 6: the board number in the low 16 bits,
        // its flag in the high 16.
        [DllImport(Library, EntryPoint = "cfgSetConfigItem", CallingConvention = CallingConvention.Cdecl)]
        public static extern int cfgSetValue(IntPtr handle, int item, uint value);

        // Set item 7: the whole list, from records in unmanaged memory.
        [DllImport(Library, EntryPoint = "cfgSetConfigItem", CallingConvention = CallingConvention.Cdecl)]
        public static extern int cfgSetList(IntPtr handle, int item, ref CfgRsrcList list);

        // Set item 9: one record added.
        [DllImport(Library, EntryPoint = "cfgSetConfigItem", CallingConvention = CallingConvention.Cdecl)]
        public static extern int cfgSetRecord(IntPtr handle, int item, ref CfgRsrcRecord record);

        // Get a scalar item (the variable keeps its value when the key is
        // absent), or item 6 (the board number in, its flag ORed into bit 16).
        [DllImport(Library, EntryPoint = "cfgGetConfigItem", CallingConvention = CallingConvention.Cdecl)]
        public static extern int cfgGetValue(IntPtr handle, int item, ref uint value);

        // Get item 7 or 10-13: release the list with cfgFreeRsrcList.
        [DllImport(Library, EntryPoint = "cfgGetConfigItem", CallingConvention = CallingConvention.Cdecl)]
        public static extern int cfgGetList(IntPtr handle, int item, out CfgRsrcList list);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
        public static extern uint cfgIsValidRsrcName(string name);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int cfgFreeRsrcList(ref CfgRsrcList list);
    }

    public class IniconfException : Exception
    {
        public readonly CfgStatus Status;

        public IniconfException(string call, int status)
            : base(call + " returned " + status + " (" + (CfgStatus)status + ")")
        {
            Status = (CfgStatus)status;
        }
    }

    // One resource as the wrapper hands it out: the record, and for an ASRL
    // record a copy of its serial block.
    public class Resource
    {
        public CfgRsrcRecord Record;
        public CfgAsrlAttrs? Serial;
    }

    // An open configuration. Close saves it when an item was set and tells
    // how that went; Dispose closes it too, for a using block, and drops
    // the status.
    public sealed class Configuration : IDisposable
    {
        IntPtr handle;

        public Configuration()
        {
            Check("cfgOpenIni", NativeMethods.cfgOpenIni(0, out handle));
        }

        static void Check(string call, int status)
        {
            if (status != (int)CfgStatus.Success) throw new IniconfException(call, status);
        }

        IntPtr Handle
        {
            get
            {
                if (handle == IntPtr.Zero) throw new ObjectDisposedException("Configuration");
                return handle;
            }
        }

        // The item's value, or `preset` when the file does not hold it.
        public uint Get(CfgItem item, uint preset)
        {
            uint value = preset;
            Check("cfgGetConfigItem", NativeMethods.cfgGetValue(Handle, (int)item, ref value));
            return value;
        }

        public void Set(CfgItem item, uint value)
        {
            Check("cfgSetConfigItem", NativeMethods.cfgSetValue(Handle, (int)item, value));
        }

        // The records of item 7 (all) or 10-13 (one table), copied out; the
        // library's array is released before this returns.
        public List<Resource> Resources(CfgItem item)
        {
            var found = new List<Resource>();
            CfgRsrcList list;
            int status = NativeMethods.cfgGetList(Handle, (int)item, out list);
            try
            {
                if (status == (int)CfgStatus.ErrNoResources) return found;
                Check("cfgGetConfigItem", status);
                int size = Marshal.SizeOf(typeof(CfgRsrcRecord));
                for (uint i = 0; i < list.Count; ++i)
                {
                    var entry = new Resource();
                    entry.Record = (CfgRsrcRecord)Marshal.PtrToStructure(
                        new IntPtr(list.Records.ToInt64() + (long)i * size), typeof(CfgRsrcRecord));
                    bool serial = entry.Record.AliasOnly == 0 && entry.Record.IfaceData != IntPtr.Zero &&
                                  NativeMethods.cfgIsValidRsrcName(entry.Record.Name) == (uint)CfgRsrcType.Asrl;
                    if (serial)
                    {
                        entry.Serial = (CfgAsrlAttrs)Marshal.PtrToStructure(entry.Record.IfaceData, typeof(CfgAsrlAttrs));
                        entry.Record.IfaceData = IntPtr.Zero; // the library's block, valid only until the next read
                    }
                    found.Add(entry);
                }
                return found;
            }
            finally
            {
                NativeMethods.cfgFreeRsrcList(ref list);
            }
        }

        // Adds one resource (item 9); `serial` is needed for an ASRL name.
        public void Add(CfgRsrcRecord record, CfgAsrlAttrs? serial)
        {
            IntPtr block = IntPtr.Zero;
            try
            {
                if (serial.HasValue)
                {
                    block = Marshal.AllocHGlobal(Marshal.SizeOf(typeof(CfgAsrlAttrs)));
                    Marshal.StructureToPtr(serial.Value, block, false);
                    record.IfaceData = block;
                }
                Check("cfgSetConfigItem", NativeMethods.cfgSetRecord(Handle, (int)CfgItem.AddResource, ref record));
            }
            finally
            {
                if (block != IntPtr.Zero) Marshal.FreeHGlobal(block);
            }
        }

        // Replaces every table and the alias list (item 7) with `resources`.
        public void Replace(IList<Resource> resources)
        {
            int size = Marshal.SizeOf(typeof(CfgRsrcRecord));
            int blockSize = Marshal.SizeOf(typeof(CfgAsrlAttrs));
            var owned = new List<IntPtr>();
            try
            {
                IntPtr records = Marshal.AllocHGlobal(Math.Max(1, resources.Count) * size);
                owned.Add(records);
                for (int i = 0; i < resources.Count; ++i)
                {
                    CfgRsrcRecord record = resources[i].Record;
                    if (resources[i].Serial.HasValue)
                    {
                        IntPtr block = Marshal.AllocHGlobal(blockSize);
                        owned.Add(block);
                        Marshal.StructureToPtr(resources[i].Serial.Value, block, false);
                        record.IfaceData = block;
                    }
                    Marshal.StructureToPtr(record, new IntPtr(records.ToInt64() + (long)i * size), false);
                }
                var list = new CfgRsrcList { Count = (uint)resources.Count, Records = records };
                Check("cfgSetConfigItem", NativeMethods.cfgSetList(Handle, (int)CfgItem.Resources, ref list));
            }
            finally
            {
                foreach (IntPtr p in owned) Marshal.FreeHGlobal(p);
            }
        }

        // Saves when an item was set and releases the handle; the status of
        // cfgClose (CFG_ERR_SAVE: nothing was written).
        public CfgStatus Close()
        {
            if (handle == IntPtr.Zero) return CfgStatus.Success;
            int status = NativeMethods.cfgClose(handle);
            handle = IntPtr.Zero;
            return (CfgStatus)status;
        }

        public void Dispose()
        {
            Close();
        }
    }
}
